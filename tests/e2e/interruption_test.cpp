// SPDX-License-Identifier: MIT
// A run that a signal ends part-way leaves every frame whole and the first
// frame's header as it was; a run that stops keeps its Info tag in step with
// the headers in the file: on a long protected stream with an Info tag,
// signalled at moments spread over the whole run.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "support/frame_checks.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const std::vector<std::string> OPTIONS = {"-c", "1", "-e", "1"};
constexpr int STATUS = 8 + 4 + 1;

struct long_file {
  temp_dir dir;
  std::string path = dir.file("long.mp3");
  bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 32u << 20);
  bytes complete;
  std::chrono::microseconds run_time{};

  long_file() {
    write_file(path, original);
    const auto start = std::chrono::steady_clock::now();
    const process_result r = run_process(argv(), dir.path());
    run_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(r.status, STATUS) << r.out << r.err;
    complete = read_file(path);
  }
  std::vector<std::string> argv() const {
    std::vector<std::string> a = tessik_command(OPTIONS);
    a.push_back(path);
    return a;
  }
};

bool tag_crc_verifies(const bytes& file) {
  const reference::byte_view frame = reference::frame_at(file, 0);
  const auto tag = reference::find_info_tag(frame);
  return tag && reference::tag_crc_verifies(frame, *tag);
}

// Signals the run at moments spread from its start to past its end, and
// checks what each leaves behind.
void interrupt_runs(int signal, std::size_t tolerated_page) {
  long_file f;
  ASSERT_TRUE(tag_crc_verifies(f.original));
  ASSERT_NE(f.complete, f.original);
  // Whole frames then match as they did: the complete run keeps every CRC.
  ASSERT_EQ(crcs_still_match(f.original, f.complete, 0), "");
  std::mt19937 random(20261222);
  int interrupted = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(f.path, f.original);
    running_process run(f.argv());
    std::this_thread::sleep_for(f.run_time * (random() % 1000) / 800);
    kill(run.pid(), signal);
    const process_result r = run.wait();
    const bytes after = read_file(f.path);
    EXPECT_EQ(frames_whole(f.original, f.complete, after, 0, tolerated_page), "");
    EXPECT_TRUE(tag_crc_verifies(after)) << "the Info tag's CRC no longer verifies";
    if (r.signal == signal) {
      ++interrupted;
      // Ended part-way: the first frame's header is as it was, or
      // everything is done. A stop keeps the tag in step (music CRC
      // included); a kill can come before that step.
      if (after == f.complete) continue;
      EXPECT_EQ(first_frame_as_it_was(f.original, after, 0), "");
      if (tolerated_page == 0) {
        EXPECT_TRUE(reference::info_tag_verifies(after, 0)) << "the tag is not in step";
      }
    } else {
      EXPECT_EQ(r.status, STATUS);
      EXPECT_TRUE(after == f.complete);
    }
  }
  EXPECT_GT(interrupted, 0) << "no signal came while the run went on";
}

// SIGTERM, SIGINT and SIGHUP are held off while a write goes on, so a run
// stops between two windows.
TEST(Interruption, TerminationSignalsStopTheRunBetweenWindows) {
  TESSIK_LINUX_ONLY("sends POSIX signals");
  interrupt_runs(SIGTERM, 0);
}

// SIGKILL cannot be held off: it can cut a write at a page boundary, where
// only a frame whose changed bytes lie on both sides can be torn.
TEST(Interruption, KillNineLeavesFramesWholeButAtPageBoundaries) {
  TESSIK_LINUX_ONLY("sends POSIX signals");
  interrupt_runs(SIGKILL, 4096);
}

// A signal that the caller ignores (nohup, a background job of a shell
// without job control) stays ignored: the run goes on to its end.
TEST(Interruption, SignalsTheCallerIgnoresStayIgnored) {
  TESSIK_LINUX_ONLY("sends POSIX signals");
  long_file f;
  write_file(f.path, f.original);
  std::vector<std::string> argv = {"sh", "-c", "trap '' INT TERM HUP; exec \"$@\"", "sh"};
  const std::vector<std::string> run_argv = f.argv();
  argv.insert(argv.end(), run_argv.begin(), run_argv.end());
  running_process run(argv);
  // Signals go only once the shell has set them to be ignored and started the program.
  const std::string program = std::filesystem::canonical(run_argv[0]).string();
  const std::string exe = "/proc/" + std::to_string(run.pid()) + "/exe";
  for (int i = 0; i < 5000; ++i) {
    std::error_code error;
    if (std::filesystem::read_symlink(exe, error) == program) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const auto pause =
      std::chrono::duration_cast<std::chrono::milliseconds>(f.run_time / 10) + std::chrono::milliseconds(1);
  for (int i = 0; i < 20 && !run.ended_within(pause); ++i) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) kill(run.pid(), signal);
  }
  const process_result r = run.wait();
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, STATUS);
  EXPECT_TRUE(read_file(f.path) == f.complete);
}

}  // namespace
}  // namespace tessik::test
