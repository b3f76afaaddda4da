// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is one whole run of the tool; a broken
// invariant is reported as a crash, so that the input is kept.
#include <cstdio>
#include <cstdlib>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken = tessik::fuzz::run_and_check(data, size);
  if (!broken.empty()) {
    std::fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
