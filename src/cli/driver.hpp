// SPDX-License-Identifier: MIT
// The program's front end: chooses help, usage, show mode or change mode from
// the argument count, runs the library for it, prints what the library found
// and how the run ended, and gives the exit status of the run.
#pragma once

#include <functional>

#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"
#include "texts/console.hpp"

namespace tessik {

void print_help(console& con);
void print_usage(console& con);
// The line that says the run waits for another program's lock.
std::function<void()> waiting_line(console& con, const char* file_name);

// Show mode: what the way to the first frame finds, and its flag report.
int run_show_mode(const char* file_name, console& con, file_system& fs);

// Change mode: the file check, the option pairs, the editors in their fixed
// order, then the rewrite: into mapped pages where faults is given and the
// file can be mapped, else by copying.
int run_change_mode(int argc, const char* const argv[], console& con, file_system& fs,
                    const bus_fault_handler* faults = nullptr);

// The whole run. argv[0] is the program name. Gives the exit status: the
// flag code (0 to 31) of the run's header word, or a negative error status.
int run_tessik(int argc, const char* const argv[], console& con, file_system& fs,
               const bus_fault_handler* faults = nullptr);

}  // namespace tessik
