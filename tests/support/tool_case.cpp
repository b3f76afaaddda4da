// SPDX-License-Identifier: MIT
#include "support/tool_case.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/process.hpp"

namespace tessik::test {
namespace {

// An unset variable and an empty one look the same to callers; getenv's null must not reach the
// std::string constructor.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Builds the argument list in the order emulator, program, words. The emulator has to come first
// because it is then what gets executed, with the program as its first argument.
std::vector<std::string> command(const char* variable, const char* built, const std::vector<std::string>& words) {
  const std::string program = environment(variable);
  const std::string emulator = environment("TESSIK_TEST_EMULATOR");
  std::vector<std::string> argv;
  if (!emulator.empty()) argv.push_back(emulator);
  argv.push_back(program.empty() ? built : program);
  argv.insert(argv.end(), words.begin(), words.end());
  return argv;
}

}  // namespace

std::vector<std::string> tessik_command(const std::vector<std::string>& words) {
  return command("TESSIK_TEST_PROGRAM", TESSIK_BINARY, words);
}

std::vector<std::string> tessik_scan_command(const std::vector<std::string>& words) {
  return command("TESSIK_TEST_SCAN_PROGRAM", TESSIK_SCAN_BINARY, words);
}

std::vector<std::string> tessik_mark_command(const std::vector<std::string>& words) {
  return command("TESSIK_TEST_MARK_PROGRAM", TESSIK_MARK_BINARY, words);
}

bool windows_program() {
  const std::string program = environment("TESSIK_TEST_PROGRAM");
  // The size check keeps size() - 4 from wrapping on a shorter name. The match is case-sensitive,
  // so a name ending in ".EXE" does not count.
  return program.size() >= 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

bool program_walks_mapped() {
  const std::string walk = environment("TESSIK_TEST_PROGRAM_WALK");
  // The variable outranks both the .exe check and the build's own constant; a value other than
  // "mapped" counts as copying.
  if (!walk.empty()) return walk == "mapped";
  if (windows_program()) return false;
  return TESSIK_PROGRAM_WALKS_MAPPED;
}

void check_tool_case(const tool_case& c) {
  SCOPED_TRACE(c.name);
  temp_dir dir;
  const std::string path = dir.file(c.file_name);
  write_file(path, c.file);
  // Has to stand between write_file, which gives the file a fresh time, and the recording of its
  // state, which the check after the run compares with.
  set_an_hour_back(path);
  const written_state before = written_state_of(path);
  if (c.second_file) write_file(dir.file("b.mp3"), *c.second_file);
  // Runs inside the temporary folder, so the case's arguments can name its files without a path.
  const process_result r = run_process(tessik_command(c.args), dir.path());
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  // The case holds the value as the program returns it, while a Linux parent sees only its low 8
  // bits, -3 as 253.
  EXPECT_EQ(r.status, seen_status(c.status));
  // Compared inside EXPECT_TRUE so that a mismatch prints this message and not the contents of
  // both files.
  EXPECT_TRUE(read_file(path) == c.after.value_or(c.file)) << "the file's bytes differ";
  // A file that keeps its bytes was not written at all.
  if (!c.after) {
    EXPECT_TRUE(written_state_of(path) == before) << "the file was written: its time or blocks moved";
  }
  if (c.second_file) {
    EXPECT_TRUE(read_file(dir.file("b.mp3")) == *c.second_file) << "b.mp3's bytes differ";
  }
}

}  // namespace tessik::test
