// SPDX-License-Identifier: MIT
// What only the Windows program has to show, run under Wine: file names in
// any script, a file that another program holds, the lock as Windows
// programs see it, the status as cmd sees it, and a file of more than
// 4 GiB walked to its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};
const std::string PLAIN_REPORT = flag_report("No", "No", "Yes (Original)", "None");
const char* const WINDOWS_RUN = "runs in the Windows build (cmake --workflow --preset windows)";

struct run {
  std::vector<std::string> argv;
  std::string out;
  std::string err;
  int status;
};

void check_run(const std::string& dir, const run& r) {
  const process_result result = run_process(r.argv, dir);
  EXPECT_EQ(result.out, r.out);
  EXPECT_EQ(result.err, r.err);
  EXPECT_EQ(result.status, seen_status(r.status));
}

// The helper program (tests/windows/holder.cpp) holding file while it runs
// tessik with these words.
std::vector<std::string> held(const std::string& mode, const std::string& file, const std::vector<std::string>& words) {
  std::vector<std::string> argv = tessik_command(words);
  const char* holder = std::getenv("TESSIK_TEST_HOLDER");
  // The emulator, if any, then the holder in the program's place.
  const auto program = argv.begin() + (argv.size() - words.size() - 1);
  argv.insert(program, {holder ? holder : "tessik_holder.exe", mode, file});
  return argv;
}

TEST(WindowsProgram, NamesInAnyScript) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  // Japanese, Greek, an accent, and a character of two UTF-16 units.
  const std::string folder = "\xe9\x9f\xb3\xe6\xa5\xbd \xce\xa9\xce\xb4\xce\xae";
  const std::string name = folder + "/caf\xc3\xa9 \xf0\x9f\x8e\xb5.mp3";
  std::filesystem::create_directory(dir.file(folder));
  const std::string path = dir.file(name);
  write_file(path, frames(PLAIN, 3));

  check_run(dir.path(), {tessik_command({name}), PLAIN_REPORT, "", 4});
  EXPECT_TRUE(read_file(path) == frames(PLAIN, 3));
  check_run(dir.path(), {tessik_command({"-c", "1", name}), SET_COPYRIGHT + SUCCESS, "", 12});
  EXPECT_TRUE(read_file(path) == frames(COPYRIGHT, 3));
  // Messages give the name as it was given, in UTF-8.
  const std::string missing = folder + "/\xe3\x81\xaa\xe3\x81\x97.mp3";
  check_run(dir.path(), {tessik_command({missing}), "", open_error(missing, "No such file or directory"), -3});
  check_run(dir.path(), {tessik_command({"-c", "1", folder}), "", open_error(folder, "Is a directory"), -3});
}

// Another program has the file open and lets others read it but not write
// it: show mode reads it, change mode cannot open it for update.
TEST(WindowsProgram, FileHeldWithoutSharedWriting) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  const bytes mp3 = frames(PLAIN, 3);
  write_file(dir.file("in.mp3"), mp3);
  check_run(dir.path(), {held("deny-write", "in.mp3", {"-c", "1", "in.mp3"}), SET_COPYRIGHT,
                         write_error("in.mp3", "Permission denied"), -4});
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == mp3);
  check_run(dir.path(), {held("deny-write", "in.mp3", {"in.mp3"}), PLAIN_REPORT, "", 4});
}

// A run waits while another program holds the lock that runs take, and
// says so: held exclusively, both modes wait; held shared, show mode reads
// at once.
TEST(WindowsProgram, ARunWaitsForTheLock) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  const bytes mp3 = frames(PLAIN, 3);
  const std::string waited = "waited for the lock\n";
  const std::string waiting = waiting_line("in.mp3");
  struct lock_case {
    std::string mode;
    std::vector<std::string> words;
    std::string out;
    std::string err;
    int status;
    bytes after;
  };
  const lock_case cases[] = {
      {"lock-exclusive", {"in.mp3"}, waited + PLAIN_REPORT, waiting, 4, mp3},
      {"lock-exclusive", {"-c", "1", "in.mp3"}, waited + SET_COPYRIGHT + SUCCESS, waiting, 12, frames(COPYRIGHT, 3)},
      {"lock-shared", {"in.mp3"}, PLAIN_REPORT + "ran under the lock\n", "", 4, mp3},
      {"lock-shared", {"-c", "1", "in.mp3"}, waited + SET_COPYRIGHT + SUCCESS, waiting, 12, frames(COPYRIGHT, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode + (c.words.size() > 1 ? ", change mode" : ", show mode"));
    write_file(dir.file("in.mp3"), mp3);
    check_run(dir.path(), {held(c.mode, "in.mp3", c.words), c.out, c.err, c.status});
    EXPECT_TRUE(read_file(dir.file("in.mp3")) == c.after);
  }
}

// A run keeps the file open for update without sharing write access, from
// before it waits for the lock to its last write: another program that
// would cut the file under it (SetEndOfFile) cannot open it for writing,
// so the copying walk never meets a cut on Windows.
TEST(WindowsProgram, AnotherProgramCannotCutTheFileDuringARun) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  write_file(dir.file("in.mp3"), frames(PLAIN, 3));
  check_run(dir.path(),
            {held("lock-and-cut", "in.mp3", {"-c", "1", "in.mp3"}),
             "waited for the lock\nthe cut was refused\n" + SET_COPYRIGHT + SUCCESS, waiting_line("in.mp3"), 12});
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == frames(COPYRIGHT, 3));
}

// The batch file for cmd of doc/windows.md: a failure's status is negative, and the
// loop edits every file and names the one that failed.
TEST(WindowsProgram, CmdSeesNegativeStatuses) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  write_file(dir.file("a.mp3"), frames(PLAIN, 2));
  write_file(dir.file("b c.mp3"), frames(PLAIN, 3));
  write_file(dir.file("not audio.mp3"), ascii("not audio"));
  // tessik.exe's folder, as Wine's drive Z: sees the root.
  std::string folder = std::filesystem::path(tessik_command({}).back()).parent_path().string();
  for (char& c : folder) c = c == '/' ? '\\' : c;
  const std::string lines[] = {
      "@echo off",
      "set PATH=Z:" + folder + ";%PATH%",
      "tessik missing.mp3",
      "if %ERRORLEVEL% LSS 0 echo failed with %ERRORLEVEL%",
      "setlocal EnableDelayedExpansion",
      "for %%f in (*.mp3) do (",
      "  tessik -c 1 \"%%f\" >NUL",
      "  if !ERRORLEVEL! LSS 0 echo failed ^(!ERRORLEVEL!^): %%f",
      ")",
  };
  std::string batch;
  for (const std::string& line : lines) batch += line + "\r\n";
  write_file(dir.file("edit.bat"), bytes(batch.begin(), batch.end()));

  std::vector<std::string> argv = tessik_command({});
  argv.back() = "cmd";
  argv.insert(argv.end(), {"/c", "edit.bat"});
  const process_result r = run_process(argv, dir.path());
  // cmd ends its own lines with CR LF.
  EXPECT_EQ(r.out, "failed with -3\r\nfailed (-8): not audio.mp3\r\n");
  EXPECT_EQ(r.err, open_error("missing.mp3", "No such file or directory") + NOT_MP3);
  EXPECT_TRUE(read_file(dir.file("a.mp3")) == frames(COPYRIGHT, 2));
  EXPECT_TRUE(read_file(dir.file("b c.mp3")) == frames(COPYRIGHT, 3));
  EXPECT_TRUE(read_file(dir.file("not audio.mp3")) == ascii("not audio"));
}

// Every frame of a stream just over 4 GiB is changed, those past 2^32 and
// the last one among them. The stream must be real: a walk finds a frame
// header in every 4 KiB of it, so the file cannot be sparse.
TEST(WindowsProgram, FileOver4GiBIsWalkedToItsEnd) {
  TESSIK_WINDOWS_ONLY(WINDOWS_RUN);
  temp_dir dir;
  const std::string path = dir.file("large.mp3");
  constexpr int CHUNK_FRAMES = 10000;
  const bytes chunk = frames(PLAIN, CHUNK_FRAMES);
  const std::uint64_t chunks = (1ull << 32) / chunk.size() + 1;
  const std::uint64_t size = chunks * chunk.size();
  const std::uint64_t available = std::filesystem::space(dir.path()).available;
  if (available < size + (1ull << 30)) {
    GTEST_SKIP() << "needs " << size << " bytes and 1 GiB to spare in " << dir.path() << ", which has " << available;
  }
  {
    std::ofstream out(path, std::ios::binary);
    for (std::uint64_t i = 0; i < chunks; ++i) {
      out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    }
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
  }
  check_run(dir.path(), {tessik_command({"-c", "1", "large.mp3"}), SET_COPYRIGHT + SUCCESS, "", 12});

  ASSERT_EQ(std::filesystem::file_size(path), size);
  const bytes changed = frames(COPYRIGHT, CHUNK_FRAMES);
  std::ifstream in(path, std::ios::binary);
  bytes piece(changed.size());
  for (std::uint64_t i = 0; i < chunks; ++i) {
    in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
    ASSERT_TRUE(in && piece == changed) << "the frames from offset " << i * chunk.size() << " on";
  }
}

}  // namespace
}  // namespace tessik::test
