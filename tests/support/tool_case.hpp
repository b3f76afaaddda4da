// SPDX-License-Identifier: MIT
// One run of the real tessik binary on a crafted file, with everything it
// must leave behind: standard output, standard error, exit status and the
// file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace tessik::test {

struct tool_case {
  std::string name;
  std::vector<std::string> args;  // the words after the program name
  bytes file;                     // written as file_name in a fresh folder
  std::string out;
  std::string err;
  int status;                  // as the program returns it: -3, not 253
  std::optional<bytes> after;  // the file afterwards; unset: unchanged
  // When set, written as b.mp3 beside in.mp3: a second name on the command
  // line, as a glob gives it, whose bytes the run must leave as they are.
  std::optional<bytes> second_file{};
  std::string file_name{"in.mp3"};  // the name that file is written as
};

// Runs the case and reports every difference as a test failure.
void check_tool_case(const tool_case& c);

// The command that runs the program under test with these words: the
// tessik of this build, or TESSIK_TEST_PROGRAM, started through
// TESSIK_TEST_EMULATOR when that is set (the Windows build runs these
// tests on tessik.exe under Wine).
std::vector<std::string> tessik_command(const std::vector<std::string>& words);

// The command that runs tessik-scan with these words: the one of this
// build, or TESSIK_TEST_SCAN_PROGRAM, started through TESSIK_TEST_EMULATOR
// when that is set.
std::vector<std::string> tessik_scan_command(const std::vector<std::string>& words);

// The command that runs tessik-mark with these words: the one of this
// build, or TESSIK_TEST_MARK_PROGRAM, started through TESSIK_TEST_EMULATOR
// when that is set.
std::vector<std::string> tessik_mark_command(const std::vector<std::string>& words);

// Whether the program under test is the Windows one.
bool windows_program();

// Whether the program under test stamps frames by stores into mapped pages
// (the Linux program), or by copying (Windows, the library, and a build
// with TESSIK_COPYING_WALK). TESSIK_TEST_PROGRAM_WALK, "mapped" or
// "copying", says it of a TESSIK_TEST_PROGRAM.
bool program_walks_mapped();

}  // namespace tessik::test

// In a test body: a test that needs what only Linux has (other users, FIFOs,
// signals, the dynamic loader, the Linux decoders) is skipped when the
// program under test is the Windows one, and the reverse.
#define TESSIK_LINUX_ONLY(why)                                                      \
  do {                                                                              \
    if (::tessik::test::windows_program()) GTEST_SKIP() << "Linux only: " << (why); \
  } while (false)
#define TESSIK_WINDOWS_ONLY(why)                                                       \
  do {                                                                                 \
    if (!::tessik::test::windows_program()) GTEST_SKIP() << "Windows only: " << (why); \
  } while (false)
