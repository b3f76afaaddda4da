// SPDX-License-Identifier: MIT
// The whole run of tessik-mark: the command line, the walk of the folders,
// the worker threads that change (or, in a dry run, scan) the files, each
// by the core run that tessik uses, and what it prints, in the order of the
// files whatever the number of threads, then the summary. Gives the exit
// status: 0, 1 for a file refused or whose frames ended without sync, 2 for
// a file that failed and for a usage error. The first Ctrl+C (SIGINT,
// SIGTERM, SIGHUP) starts no more files, lets those under way finish and
// prints their lines and the summary; a second stops those between two
// windows. The run then ends by the signal.
#pragma once

#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"

namespace tessik {

// With faults, the program's handler of SIGBUS, files are changed and read
// through mapped pages where they can be mapped; else by copying.
int run_mark(int argc, const char* const argv[], file_system& fs, const bus_fault_handler* faults = nullptr);

}  // namespace tessik
