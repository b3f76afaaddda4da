// SPDX-License-Identifier: MIT
// The C API's one-call wrappers, through the shared library as a C program
// links it, on real files: what only they do, beside what they share with
// the handles (both_forms_test.cpp). The program's results come from the
// program's own front end, run in-process on the same bytes.
#include "tessik/tessik.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "api/api_support.hpp"
#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

#if !defined(_WIN32)
// The library walks by copying: it takes no signal of its caller's process,
// SIGBUS included, not even for the length of a call.
TEST(CApi, TheCallersSignalsStayTheCallers) {
  static std::atomic<int> caught{0};
  struct sigaction mine {};
  mine.sa_handler = [](int) { caught = 1; };
  sigemptyset(&mine.sa_mask);
  struct sigaction earlier {};
  ASSERT_EQ(sigaction(SIGBUS, &mine, &earlier), 0);
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, read_file(fixture("lame_crc.mp3")));
  const tessik_change_request copyright = request({L, 1, L, L});
  tessik_change_result result{};
  EXPECT_EQ(tessik_change(path.c_str(), &copyright, &result, nullptr), 12);
  struct sigaction now {};
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  raise(SIGBUS);
  EXPECT_EQ(caught, 1);
  sigaction(SIGBUS, &earlier, nullptr);
}
#endif

#if !defined(_WIN32)
// A change that waits for another program's lock is asked too, and stops
// there with nothing written.
TEST(CApi, AChangeAskedToStopWhileItWaitsForALock) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  const int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int asked = 0;
  tessik_change_request r = request({L, 1, L, L});
  r.context = &asked;
  r.should_stop = [](void* context) { return ++*static_cast<int*>(context) > 3 ? 1 : 0; };
  tessik_change_result result{};
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), TESSIK_INTERRUPTED);
  EXPECT_EQ(result.end, TESSIK_WALK_NOT_STARTED);
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(read_file(path) == frames(PLAIN, 3));
  close(holder);
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), TESSIK_INTERRUPTED) << "asked again in the walk";
  r.should_stop = nullptr;
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), 12);
}
#endif

// Calls on different files at once, from different threads.
TEST(CApi, TwoThreadsChangeTwoFiles) {
  const bytes original = long_stream(read_file(fixture("lame_vbr.mp3")), 4u << 20);
  temp_dir dir;
  const program_run expected = run_program(original, {"-c", "1", "-o", "0"});
  for (int round = 0; round < 3; ++round) {
    write_file(dir.file("a.mp3"), original);
    write_file(dir.file("b.mp3"), original);
    std::atomic<int> statuses[2] = {0, 0};
    const tessik_change_request r = request({L, 1, 0, L});
    std::thread a([&] { statuses[0] = tessik_change(dir.file("a.mp3").c_str(), &r, nullptr, nullptr); });
    std::thread b([&] { statuses[1] = tessik_change(dir.file("b.mp3").c_str(), &r, nullptr, nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(statuses[0], expected.printed.status);
    EXPECT_EQ(statuses[1], expected.printed.status);
    EXPECT_TRUE(read_file(dir.file("a.mp3")) == expected.after);
    EXPECT_TRUE(read_file(dir.file("b.mp3")) == expected.after);
  }
}

// A path made from a plain std::string is read in the system's narrow encoding, which need not be
// UTF-8 on Windows. Going through std::u8string fixes the encoding, so the test and the library
// mean the same file.
std::filesystem::path from_utf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Names are UTF-8 on every system.
TEST(CApi, NamesInOtherScripts) {
  temp_dir dir;
  const std::string folder = dir.file("\xd0\xbc\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0");  // музыка
  std::filesystem::create_directory(from_utf8(folder));
  const std::string path = folder + "/\xe9\x9f\xb3\xe6\xa5\xbd \xc3\xa9t\xc3\xa9.mp3";  // 音楽 été
  const bytes plain = frames(PLAIN, 3);
  {
    std::ofstream out(from_utf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  tessik_info info{};
  EXPECT_EQ(tessik_show(path.c_str(), &info, nullptr), 4);
  const tessik_change_request r = request({L, 1, L, L});
  EXPECT_EQ(tessik_change(path.c_str(), &r, nullptr, nullptr), 12);
  std::ifstream in(from_utf8(path), std::ios::binary);
  const bytes after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(after == frames({0xFF, 0xFB, 0x90, 0x6C}, 3));
  tessik_error error{};
  const std::string missing = folder + "/\xe3\x81\xaa\xe3\x81\x97.mp3";
  EXPECT_EQ(tessik_show(missing.c_str(), nullptr, &error), TESSIK_CANNOT_READ);
  EXPECT_EQ(std::string(error.message), open_error(missing, "No such file or directory"));
}

// A null name or request, and null results, are no crash.
TEST(CApi, NullArgumentsAreNoCrash) {
  temp_dir dir;
  write_file(dir.file("in.mp3"), frames(PLAIN, 2));
  EXPECT_EQ(tessik_show(nullptr, nullptr, nullptr), TESSIK_CANNOT_READ);
  EXPECT_EQ(tessik_change(dir.file("in.mp3").c_str(), nullptr, nullptr, nullptr), TESSIK_USAGE);
  EXPECT_EQ(tessik_scan(nullptr, nullptr, nullptr, nullptr), TESSIK_CANNOT_READ);
  const tessik_change_request r = request({L, 1, L, L});
  EXPECT_EQ(tessik_change(dir.file("in.mp3").c_str(), &r, nullptr, nullptr), 12);
}

// A struct ready for tessik_scan. The init call has to come first, because the library reads the
// size member to learn how much it may fill.
tessik_scan_result scan_result() {
  tessik_scan_result r;
  tessik_scan_result_init(&r);
  return r;
}

// A program built with an older header passes smaller scan options: the
// library reads only that much of them.
TEST(CApi, ScanOptionsOfAnOlderSize) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  tessik_scan_options options;
  std::memset(&options, 0xCD, sizeof options);  // what an older program's struct does not hold
  options.size = offsetof(tessik_scan_options, should_stop);
  options.wait_ms = -1;
  tessik_scan_result r = scan_result();
  ASSERT_EQ(tessik_scan(path.c_str(), &r, &options, nullptr), 0);
  EXPECT_EQ(r.frames, 3u);
}

// Progress between blocks up to all of it, and a stop request asked there.
TEST(CApi, ScanProgressAndStop) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 2u << 20);
  write_file(path, original);
  struct seen {
    std::uint64_t calls = 0, done = 0, total = 0;
    bool backwards = false;
    int asked = 0;
  } s;
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.context = &s;
  options.progress = [](std::uint64_t done, std::uint64_t total, void* context) {
    auto& s = *static_cast<seen*>(context);
    s.backwards = s.backwards || done < s.done;
    ++s.calls;
    s.done = done;
    s.total = total;
  };
  tessik_scan_result r = scan_result();
  ASSERT_EQ(tessik_scan(path.c_str(), &r, &options, nullptr), 0);
  EXPECT_GT(s.calls, 10u);
  EXPECT_FALSE(s.backwards);
  EXPECT_EQ(s.done, original.size());
  EXPECT_EQ(s.total, original.size());
  EXPECT_EQ(r.music_crc, TESSIK_CHECK_OK);

  options.progress = nullptr;
  options.should_stop = [](void* context) { return ++static_cast<seen*>(context)->asked > 2 ? 1 : 0; };
  tessik_error error{};
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), TESSIK_INTERRUPTED);
  EXPECT_EQ(std::string(error.message), SCAN_STOPPED);
  EXPECT_EQ(s.asked, 3);
  EXPECT_EQ(r.frames, 0u);
}

#if !defined(_WIN32)
// Another program's write lock: waited for as long as asked, then busy.
TEST(CApi, ScanWaitsForAWriteLockAsLongAsAsked) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  const int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.wait_ms = 50;
  tessik_error error{};
  EXPECT_EQ(tessik_scan(path.c_str(), nullptr, &options, &error), TESSIK_CANNOT_READ);
  EXPECT_EQ(std::string(error.message), SCAN_BUSY);
  close(holder);
  tessik_scan_result r = scan_result();
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), 0);
  EXPECT_EQ(r.frames, 3u);
  // A wait longer than the clock holds is one without end: it still waits
  // when the holder lets go.
  const int again = open(path.c_str(), O_RDONLY);
  ASSERT_GE(again, 0);
  ASSERT_EQ(flock(again, LOCK_EX), 0);
  std::thread letting_go([again] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(again);
  });
  options.wait_ms = 10000000000000;  // 1e13 ms
  r = scan_result();
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), 0) << error.message;
  letting_go.join();
  EXPECT_EQ(r.frames, 3u);
}
#endif

// The library reports its version at run time, and it has to agree in text with both the public
// header's macro and the project's version macro.
TEST(CApi, Version) {
  EXPECT_STREQ(tessik_version(), TESSIK_VERSION_STRING);
  EXPECT_STREQ(tessik_version(), TESSIK_PROJECT_VERSION);
}

}  // namespace
}  // namespace tessik::test
