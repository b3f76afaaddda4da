// SPDX-License-Identifier: MIT
// The program's front end: chooses help, usage, show mode or change mode from
// the argument count, and gives the exit status of the run.
#pragma once

#include "common/console.hpp"
#include "flags/flag_fields.hpp"
#include "io/raw_file.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

void print_help(console& con);
void print_usage(console& con);

// Change mode: the file check, the option pairs, the editors in their fixed
// order, then the rewrite. Leaves the edited header word in word.
void run_change_mode(int argc, const char* const argv[], header_word& word, flag_options& options,
                     console& con, file_system& fs);

// The whole run. argv[0] is the program name. Gives the exit status: the
// flag code (0 to 31) of the run's header word, or a negative error status.
int run_tessik(int argc, const char* const argv[], console& con, file_system& fs);

}  // namespace tessik
