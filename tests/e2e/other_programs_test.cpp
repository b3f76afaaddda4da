// SPDX-License-Identifier: MIT
// The tool among other programs: runs at once on one file, a program that
// holds the file locked, files that are no regular files, closed standard
// streams, and a close that a signal interrupts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

std::vector<std::string> tessik(std::initializer_list<std::string> words) { return tessik_command(words); }

// Two runs on one file at once give what one order of the two gives; so do
// two runs of the same command, as when a script starts it twice.
TEST(OtherPrograms, RunsAtOnceGiveTheResultOfOneOrder) {
  temp_dir dir;
  const std::string path = dir.file("long.mp3");
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 16u << 20);
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs = {
      {tessik({"-c", "1", path}), tessik({"-o", "0", path})},
      {tessik({"-c", "1", "-e", "1", path}), tessik({"-c", "1", "-e", "1", path})},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a[1] + " " + a[2] + " and " + b[1] + " " + b[2]);
    auto serial = [&](const std::vector<std::string>& first, const std::vector<std::string>& second) {
      write_file(path, original);
      run_process(first);
      run_process(second);
      return read_file(path);
    };
    const bytes a_then_b = serial(a, b);
    const bytes b_then_a = serial(b, a);
    for (int round = 0; round < 6; ++round) {
      write_file(path, original);
      running_process one(a);
      running_process two(b);
      EXPECT_NE(one.wait().out.find(SUCCESS), std::string::npos);
      EXPECT_NE(two.wait().out.find(SUCCESS), std::string::npos);
      const bytes after = read_file(path);
      EXPECT_TRUE(after == a_then_b || after == b_then_a) << "round " << round << ": the runs mixed";
    }
  }
}

// A run waits for a program that holds the file's lock, and then works on
// what that program left.
TEST(OtherPrograms, ARunWaitsForTheLock) {
  TESSIK_LINUX_ONLY("holds the lock with flock, which Windows programs do not take");
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes mp3 = frames(PLAIN, 3);
  write_file(path, mp3);
  struct closer {
    void operator()(const int* fd) const { close(*fd); }
  };
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::unique_ptr<const int, closer> holder(&fd);

  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "held exclusively" : "held shared");
    ASSERT_EQ(flock(fd, exclusive ? LOCK_EX : LOCK_SH), 0);
    running_process show(tessik({path}));
    running_process change(tessik({"-c", "1", path}));
    // A shared lock lets show mode read; change mode waits either way.
    EXPECT_EQ(show.ended_within(std::chrono::milliseconds(exclusive ? 300 : 5000)), !exclusive);
    EXPECT_FALSE(change.ended_within(std::chrono::milliseconds(300)));
    EXPECT_TRUE(read_file(path) == mp3);
    ASSERT_EQ(flock(fd, LOCK_UN), 0);
    const process_result changed = change.wait(std::chrono::seconds(10));
    EXPECT_EQ(changed.out, SET_COPYRIGHT + SUCCESS);
    EXPECT_EQ(changed.status, 12);
    // Held shared, show mode read the file before the change; held
    // exclusively, it waited, and reads it before or after the change.
    const int shown = show.wait(std::chrono::seconds(10)).status;
    EXPECT_TRUE(shown == 4 || (exclusive && shown == 12)) << shown;
    write_file(path, mp3);
  }
}

// What is no regular file is refused at once: a FIFO would make the open
// wait for a writer for ever, a device is not what the tool edits.
TEST(OtherPrograms, OnlyRegularFilesAreOpened) {
  temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("folder.mp3").c_str(), 0755), 0);
  write_file(dir.file("real.mp3"), frames(PLAIN, 2));
  ASSERT_EQ(symlink("real.mp3", dir.file("link.mp3").c_str()), 0);
  struct refusal {
    std::string name;
    std::string reason;
  };
  std::vector<refusal> refusals = {{"folder.mp3", "Is a directory"}};
  if (windows_program()) {
    // Reserved names are devices in every folder; pipes have their own.
    refusals.push_back({"NUL", NOT_A_REGULAR_FILE});
    refusals.push_back({"CON", NOT_A_REGULAR_FILE});
    refusals.push_back({"\\\\.\\pipe\\in.mp3", NOT_A_REGULAR_FILE});
  } else {
    ASSERT_EQ(mkfifo(dir.file("fifo.mp3").c_str(), 0644), 0);
    refusals.push_back({"fifo.mp3", NOT_A_REGULAR_FILE});
    refusals.push_back({"/dev/null", NOT_A_REGULAR_FILE});
  }
  for (const auto& r : refusals) {
    for (const auto& argv : {tessik({r.name}), tessik({"-c", "1", r.name})}) {
      SCOPED_TRACE(r.name + (argv.size() > 2 ? " in change mode" : " in show mode"));
      running_process run(argv, {.cwd = dir.path(), .environment = {}, .close_stdout = false});
      const process_result result = run.wait(std::chrono::seconds(10));
      EXPECT_FALSE(result.timed_out);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, open_error(r.name, r.reason));
      EXPECT_EQ(result.status, seen_status(-3));
    }
  }
  // A link is followed to the file it names.
  check_tool_case({"a symbolic link", {"-c", "1", "in.mp3"}, frames(PLAIN, 2), SET_COPYRIGHT + SUCCESS, "", 12,
                   frames({0xFF, 0xFB, 0x90, 0x6C}, 2)});
  const process_result linked = run_process(tessik({"-c", "1", "link.mp3"}), dir.path());
  EXPECT_EQ(linked.status, 12);
  EXPECT_TRUE(read_file(dir.file("real.mp3")) == frames({0xFF, 0xFB, 0x90, 0x6C}, 2));
}

// Started with standard output closed, the tool must not get the file as
// descriptor 1 and print into it: the fourth frame has no length, so the
// run ends with its failure line.
TEST(OtherPrograms, ClosedStandardOutputIsNoWayIntoTheFile) {
  TESSIK_LINUX_ONLY("starts tessik with descriptor 1 closed");
  const bytes tag = id3v2_tag({0, 0, 2, 1}, 257);
  const bytes file = tag + frames(PLAIN, 3) + bytes{0xFF, 0xFB, 0xF0, 0x64} + bytes(100, 0x55);
  const bytes after = tag + frames({0xFF, 0xFB, 0x90, 0x60}, 3) + bytes{0xFF, 0xFB, 0xF0, 0x60} + bytes(100, 0x55);
  temp_dir dir;
  write_file(dir.file("in.mp3"), file);
  running_process run(tessik({"-o", "0", "in.mp3"}), {.cwd = dir.path(), .environment = {}, .close_stdout = true});
  const process_result r = run.wait();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, seen_status(-9));
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == after);
}

// Linux may report EINTR from close() when a signal comes; the descriptor is
// closed then and the data in place, so the run has succeeded.
TEST(OtherPrograms, AnInterruptedCloseIsNoFailure) {
  TESSIK_LINUX_ONLY("makes close fail through LD_PRELOAD");
  if (TESSIK_PROGRAM_STATIC) {
    GTEST_SKIP() << "the program is linked statically, so nothing can be preloaded into it; "
                    "the sanitizer build, linked dynamically, runs this test";
  }
  temp_dir dir;
  write_file(dir.file("in.mp3"), frames(PLAIN, 3));
  // A sanitizer's runtime would rather come first; here it need not.
  const process_options options{.cwd = dir.path(),
                                .environment = {std::string("LD_PRELOAD=") + TESSIK_CLOSE_EINTR_SHIM,
                                                "TESSIK_SHIM_LOADED=" + dir.file("shim_loaded"),
                                                "ASAN_OPTIONS=verify_asan_link_order=0"},
                                .close_stdout = false};
  const process_result changed = running_process(tessik({"-c", "1", "in.mp3"}), options).wait();
  EXPECT_EQ(changed.out, SET_COPYRIGHT + SUCCESS);
  EXPECT_EQ(changed.err, "");
  EXPECT_EQ(changed.status, 12);
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == frames({0xFF, 0xFB, 0x90, 0x6C}, 3));
  EXPECT_EQ(running_process(tessik({"in.mp3"}), options).wait().status, 12);
  EXPECT_TRUE(std::filesystem::exists(dir.file("shim_loaded"))) << "the shim was not loaded";
}

}  // namespace
}  // namespace tessik::test
