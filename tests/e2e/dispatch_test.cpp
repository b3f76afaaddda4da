// SPDX-License-Identifier: MIT
// The argument count chooses the path: help, usage, show mode or change mode.
#include <gtest/gtest.h>

#include "support/mpeg_bytes.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const std::string HELP =
    "Tessik Version " TESSIK_PROJECT_VERSION "\n\n"
    "tessik [-p 0|1] [-c 0|1] [-o 0|1] [-e 0|1|2|3] input.mp3\n"
    "-p : Private\n"
    "  0 : No\n"
    "  1 : Yes (Private)\n"
    "-c : Copyrighted\n"
    "  0 : No\n"
    "  1 : Yes\n"
    "-o : Original\n"
    "  0 : No (Copy)\n"
    "  1 : Yes (Original)\n"
    "-e : Emphasis\n"
    "  0 : None\n"
    "  1 : 50/15 microsec (CD-DA Emphasis)\n"
    "  2 : Invalid (Don't set normally)\n"
    "  3 : CCITT j.17\n\n"
    "tessik input.mp3\n"
    "  only show original flags (not change the flags)\n";

const std::string USAGE = "tessik [-p 0|1] [-c 0|1] [-o 0|1] [-e 0|1|2|3] input.mp3\n";

TEST(Dispatch, ArgumentCountChoosesThePath) {
  const bytes mp3 = frames({0xFF, 0xFB, 0x90, 0x64}, 3);
  const std::vector<tool_case> cases = {
      {"no argument", {}, mp3, USAGE, "", -2, {}},
      {"-h", {"-h"}, mp3, HELP, "", -1, {}},
      {"-H", {"-H"}, mp3, HELP, "", -1, {}},
      {"--help is a file name", {"--help"}, mp3, "", "File open ERROR\n--help : No such file or directory\n", -3, {}},
      {"-p alone is a file name", {"-p"}, mp3, "", "File open ERROR\n-p : No such file or directory\n", -3, {}},
      {"two arguments", {"-p", "1"}, mp3, USAGE, "", -2, {}},
      {"-h with a file", {"-h", "in.mp3"}, mp3, USAGE, "", -2, {}},
      {"argument count 11",
       {"-p", "1", "-c", "1", "-o", "1", "-e", "1", "-p", "in.mp3"},
       mp3,
       USAGE,
       "",
       -2,
       {}},
      {"argument count 12",
       {"-p", "1", "-c", "1", "-o", "1", "-e", "1", "-p", "1", "in.mp3"},
       mp3,
       USAGE,
       "",
       -2,
       {}},
  };
  for (const auto& c : cases) check_tool_case(c);
}

TEST(Dispatch, MissingFileInEitherModeIsAnOpenError) {
  const std::string open_error = "File open ERROR\nnone.mp3 : No such file or directory\n";
  const std::vector<tool_case> cases = {
      {"show mode", {"none.mp3"}, {}, "", open_error, -3, {}},
      {"change mode", {"-p", "1", "none.mp3"}, {}, "", open_error, -3, {}},
      // The file is checked before any option word.
      {"change mode, bad option", {"-x", "9", "none.mp3"}, {}, "", open_error, -3, {}},
  };
  for (const auto& c : cases) check_tool_case(c);
}

}  // namespace
}  // namespace tessik::test
