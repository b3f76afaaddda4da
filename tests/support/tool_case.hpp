// SPDX-License-Identifier: MIT
// One run of the real tessik binary on a crafted file, with everything it
// must leave behind: standard output, standard error, exit status and the
// file's bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace tessik::test {

struct tool_case {
  std::string name;
  std::vector<std::string> args;  // the words after the program name
  bytes file;                     // written as in.mp3 in a fresh folder
  std::string out;
  std::string err;
  int status;                  // as the program returns it: -3, not 253
  std::optional<bytes> after;  // the file afterwards; unset: unchanged
};

// Runs the case and reports every difference as a test failure.
void check_tool_case(const tool_case& c);

// The path of the binary under test.
std::string tessik_binary();

// The show-mode block for the given value texts.
std::string flag_report(const std::string& private_text, const std::string& copyright,
                        const std::string& original, const std::string& emphasis);

}  // namespace tessik::test
