// SPDX-License-Identifier: MIT
// The baseline of the benchmarks: a C++ program that starts and ends.
int main() { return 0; }
