// SPDX-License-Identifier: MIT
// A program run with its standard error (and, when asked, its standard
// output) on a pseudo-terminal, and what a person would see there.
#pragma once

#include <string>
#include <vector>

namespace tessik::test {

struct terminal_run {
  std::string out;       // standard output, when it is not the terminal
  std::string terminal;  // all that the terminal received
  int status = -1;
};

// Linux only: reads what the terminal receives until the program ends.
terminal_run run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd, bool output_too);

// Each line as the carriage returns and overwrites left it, trailing
// blanks dropped; the last, unfinished line too.
std::vector<std::string> screen_lines(const std::string& received);

}  // namespace tessik::test
