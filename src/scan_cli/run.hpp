// SPDX-License-Identifier: MIT
// The whole run of tessik-scan: the command line, the walk of the folders,
// the worker threads that scan the files, and what it prints, in the order
// of the files whatever the number of threads. Gives the exit status: 0,
// 1 for a finding or a file that Tessik does not take, 2 for a file that
// could not be read, a busy one or a usage error. Ctrl+C ends it, by SIGINT,
// once the threads have stopped between two blocks.
#pragma once

#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"

namespace tessik {

// With faults, the program's handler of SIGBUS, files are read through
// mapped pages where they can be mapped; else by copying.
int run_scan(int argc, const char* const argv[], file_system& fs, const bus_fault_handler* faults = nullptr);

}  // namespace tessik
