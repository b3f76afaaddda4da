// SPDX-License-Identifier: MIT
// The argument count chooses the path: help, usage, show mode or change mode.
#include <gtest/gtest.h>

#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

// The version comes in through a macro, so the expected help text follows it and no number has to
// be kept in step here.
const std::string HELP = help(TESSIK_HELP_VERSION);

TEST(Dispatch, ArgumentCountChoosesThePath) {
  const bytes mp3 = frames({0xFF, 0xFB, 0x90, 0x64}, 3);
  const std::vector<tool_case> cases = {
      {"no argument", {}, mp3, USAGE, "", -2, {}},
      {"-h", {"-h"}, mp3, HELP, "", -1, {}},
      {"-H", {"-H"}, mp3, HELP, "", -1, {}},
      {"--help is a file name", {"--help"}, mp3, "", open_error("--help", "No such file or directory"), -3, {}},
      {"-p alone is a file name", {"-p"}, mp3, "", open_error("-p", "No such file or directory"), -3, {}},
      {"two arguments", {"-p", "1"}, mp3, USAGE, "", -2, {}},
      // Show mode takes the file name alone, without an end of options.
      {"-- and a file", {"--", "in.mp3"}, mp3, USAGE, "", -2, {}},
      {"-h with a file", {"-h", "in.mp3"}, mp3, USAGE, "", -2, {}},
      {"argument count 11", {"-p", "1", "-c", "1", "-o", "1", "-e", "1", "-p", "in.mp3"}, mp3, USAGE, "", -2, {}},
      {"argument count 12", {"-p", "1", "-c", "1", "-o", "1", "-e", "1", "-p", "1", "in.mp3"}, mp3, USAGE, "", -2, {}},
  };
  for (const auto& c : cases) check_tool_case(c);
}

TEST(Dispatch, MissingFileInEitherModeIsAnOpenError) {
  const std::string missing = open_error("none.mp3", "No such file or directory");
  // One word leads to show mode and three to change mode, so both ways of opening the file must
  // give the same message and -3.
  const std::vector<tool_case> cases = {
      {"show mode", {"none.mp3"}, {}, "", missing, -3, {}},
      {"change mode", {"-p", "1", "none.mp3"}, {}, "", missing, -3, {}},
      // The file is checked before any option word.
      {"change mode, bad option", {"-x", "9", "none.mp3"}, {}, "", missing, -3, {}},
  };
  for (const auto& c : cases) check_tool_case(c);
}

}  // namespace
}  // namespace tessik::test
