// SPDX-License-Identifier: MIT
// The tool among other programs: runs at once on one file, a program that
// holds the file locked, files that are no regular files, closed standard
// streams, and a close that a signal interrupts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <thread>

#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

std::vector<std::string> tessik(std::initializer_list<std::string> words) { return tessik_command(words); }

std::string read_file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// A program that holds the file with flock, or with a record lock as fcntl
// and lockf take it; the test process is that program. A record lock of
// this kind belongs to the process and goes with the first close of any of
// its descriptors of the file, so while it is held the test opens the file
// no other way: it reads it through the holder.
class lock_holder {
 public:
  enum kind { flock_lock, record_lock };
  lock_holder(const std::string& path, kind k) : fd_(open(path.c_str(), O_RDWR)), kind_(k) {}
  lock_holder(const lock_holder&) = delete;
  lock_holder& operator=(const lock_holder&) = delete;
  ~lock_holder() { close(fd_); }
  bool hold(bool exclusive) { return set(exclusive ? LOCK_EX : LOCK_SH, exclusive ? F_WRLCK : F_RDLCK); }
  bool release() { return set(LOCK_UN, F_UNLCK); }
  bytes contents() const {
    bytes b(static_cast<std::size_t>(lseek(fd_, 0, SEEK_END)));
    return pread(fd_, b.data(), b.size(), 0) == static_cast<ssize_t>(b.size()) ? b : bytes{};
  }

 private:
  bool set(int flock_operation, short record_type) {
    if (kind_ == flock_lock) return flock(fd_, flock_operation) == 0;
    struct flock whole {};
    whole.l_type = record_type;
    whole.l_whence = SEEK_SET;
    return fcntl(fd_, F_SETLK, &whole) == 0;
  }
  int fd_;
  kind kind_;
};

// A run waits for a program that holds the file's lock, of either kind,
// says so once, and then works on what that program left.
TEST(OtherPrograms, ARunWaitsForTheLock) {
  TESSIK_LINUX_ONLY("holds the lock with flock and fcntl, which Windows programs do not take");
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const std::string waiting = waiting_line(path);
  const bytes mp3 = frames(PLAIN, 3);
  write_file(path, mp3);
  for (const auto kind : {lock_holder::flock_lock, lock_holder::record_lock}) {
    for (const bool exclusive : {true, false}) {
      SCOPED_TRACE(std::string(kind == lock_holder::flock_lock ? "flock" : "fcntl") +
                   (exclusive ? ", held exclusively" : ", held shared"));
      lock_holder holder(path, kind);
      ASSERT_TRUE(holder.hold(exclusive));
      running_process show(tessik({path}));
      running_process change(tessik({"-c", "1", path}));
      // A shared lock lets show mode read; change mode waits either way.
      EXPECT_EQ(show.ended_within(std::chrono::milliseconds(exclusive ? 300 : 5000)), !exclusive);
      EXPECT_TRUE(change.says_within(waiting, std::chrono::seconds(5)));
      EXPECT_FALSE(change.ended_within(std::chrono::milliseconds(100)));
      int third = -1;  // closed once the lock is let go, for the reason above
      if (kind == lock_holder::record_lock) {
        // While the record lock is busy, the waiting runs take no flock even
        // for a moment: a third program's flock is never refused.
        third = open(path.c_str(), O_RDONLY);
        int refused = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < until) {
          if (flock(third, LOCK_EX | LOCK_NB) != 0) ++refused;
          flock(third, LOCK_UN);
        }
        EXPECT_EQ(refused, 0);
      }
      EXPECT_TRUE(holder.contents() == mp3);
      ASSERT_TRUE(holder.release());
      if (third >= 0) close(third);
      const process_result changed = change.wait(std::chrono::seconds(10));
      EXPECT_EQ(changed.out, SET_COPYRIGHT + SUCCESS);
      EXPECT_EQ(changed.err, waiting);
      EXPECT_EQ(changed.status, 12);
      // Held shared, show mode read the file before the change; held
      // exclusively, it waited, and reads it before or after the change.
      const process_result shown = show.wait(std::chrono::seconds(10));
      EXPECT_TRUE(shown.status == 4 || (exclusive && shown.status == 12)) << shown.status;
      EXPECT_EQ(shown.err, exclusive ? waiting : "");
      write_file(path, mp3);
    }
  }
}

// Another program saves a new file over the name by rename (as taggers
// save) while a run waits for the lock: the run works on the file that the
// name leads to once the lock is free, and the first file stays as it was.
TEST(OtherPrograms, ANameRenamedOverWhileARunWaits) {
  TESSIK_LINUX_ONLY("holds the lock with flock and renames files under the running program");
  temp_dir dir;
  const std::string path = dir.file("a.mp3");
  const bytes first = id3v2_tag({0, 0, 2, 1}, 257) + frames({0xFF, 0xFB, 0x90, 0x6C}, 4);
  const bytes second = frames({0xFF, 0xFB, 0x50, 0x6C}, 5);  // 64 kbit/s, no tag
  // What a run of its own makes of the second file.
  write_file(path, second);
  const process_result clean = run_process(tessik({"-c", "0", path}));
  ASSERT_EQ(clean.status, 4);
  const bytes second_changed = read_file(path);
  ASSERT_FALSE(second_changed == second);

  write_file(path, first);
  ASSERT_EQ(link(path.c_str(), dir.file("first.mp3").c_str()), 0);  // the first file, under a name of its own
  lock_holder holder(path, lock_holder::flock_lock);
  ASSERT_TRUE(holder.hold(true));
  running_process run(tessik({"-c", "0", path}));
  ASSERT_TRUE(run.says_within(waiting_line(path), std::chrono::seconds(5)));
  write_file(dir.file("saved.tmp"), second);
  ASSERT_EQ(rename(dir.file("saved.tmp").c_str(), path.c_str()), 0);
  ASSERT_TRUE(holder.release());
  const process_result r = run.wait(std::chrono::seconds(10));
  EXPECT_EQ(r.out, clean.out);
  EXPECT_EQ(r.err, waiting_line(path));
  EXPECT_EQ(r.status, clean.status);
  EXPECT_TRUE(read_file(dir.file("first.mp3")) == first) << "the first file was written";
  EXPECT_TRUE(read_file(path) == second_changed);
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
  check_tool_case({"a symbolic link",
                   {"-c", "1", "in.mp3"},
                   frames(PLAIN, 2),
                   SET_COPYRIGHT + SUCCESS,
                   "",
                   12,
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
  const process_options options{
      .cwd = dir.path(),
      .environment = {std::string("LD_PRELOAD=") + TESSIK_CLOSE_EINTR_SHIM,
                      "TESSIK_SHIM_LOADED=" + dir.file("shim_loaded"), "ASAN_OPTIONS=verify_asan_link_order=0"},
      .close_stdout = false};
  const process_result changed = running_process(tessik({"-c", "1", "in.mp3"}), options).wait();
  EXPECT_EQ(changed.out, SET_COPYRIGHT + SUCCESS);
  EXPECT_EQ(changed.err, "");
  EXPECT_EQ(changed.status, 12);
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == frames({0xFF, 0xFB, 0x90, 0x6C}, 3));
  EXPECT_EQ(running_process(tessik({"in.mp3"}), options).wait().status, 12);
  EXPECT_TRUE(std::filesystem::exists(dir.file("shim_loaded"))) << "the shim was not loaded";
}

// The environment that preloads the cut shim with a plan into the
// sanitizer build.
process_options with_cut_shim(const std::string& cwd, const std::string& plan, const std::string& mark) {
  return {.cwd = cwd,
          .environment = {std::string("LD_PRELOAD=") + TESSIK_CUT_SHIM, "TESSIK_SHIM_CUT=" + plan,
                          "TESSIK_SHIM_CUT_MARK=" + mark, "ASAN_OPTIONS=verify_asan_link_order=0"},
          .close_stdout = false};
}

// Another program cuts the file right after any read or write of a run, or
// after the populate of any mapped window (here a preloaded library does it
// for that program): to one block before the place of that call, to it, or
// inside the block there. The file is never longer afterwards than the cut
// made it, and every frame is whole.
TEST(OtherPrograms, AFileCutAtAnyMomentNeverGrowsBack) {
  TESSIK_LINUX_ONLY("cuts the file through LD_PRELOAD");
  if (TESSIK_PROGRAM_STATIC) {
    GTEST_SKIP() << "the program is linked statically, so nothing can be preloaded into it; "
                    "the sanitizer build, linked dynamically, runs this test";
  }
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes original = frames(PLAIN, 2400);  // a megabyte: 16 windows
  write_file(path, original);
  ASSERT_EQ(run_process(tessik({"-c", "1", path})).status, 12);
  const bytes complete = read_file(path);
  const std::string mark = dir.file("cut");
  int cuts = 0;
  const bool mapped = program_walks_mapped();
  for (const std::string kind : {"read", mapped ? "populate" : "write"}) {
    for (int n = 1;; ++n) {
      bool cut_made = false;
      for (const int from_call : {-65536, 0, 1000}) {
        SCOPED_TRACE(kind + " " + std::to_string(n) + ", cut at its place + " + std::to_string(from_call));
        write_file(path, original);
        std::remove(mark.c_str());
        const process_options options =
            with_cut_shim(dir.path(), kind + " " + std::to_string(n) + " " + std::to_string(from_call), mark);
        const process_result r = running_process(tessik({"-c", "1", path}), options).wait();
        const bytes after = read_file(path);
        if (!std::filesystem::exists(mark)) {
          EXPECT_TRUE(after == complete);
          continue;
        }
        cut_made = true;
        ++cuts;
        const std::size_t cut = std::stoul(read_file_text(mark));
        if (program_walks_mapped()) {
          EXPECT_EQ(after.size(), cut) << "the file grew back";
        } else {
          EXPECT_LE(after.size(), original.size());
        }
        bytes cut_original = original, cut_complete = complete;
        cut_original.resize(cut);
        cut_complete.resize(cut);
        EXPECT_EQ(frames_whole(cut_original, cut_complete, after, 0), "");
        if (r.status == 12) continue;  // cut after the last write
        EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
        EXPECT_EQ(r.err, file_error(path, FILE_BECAME_SHORTER));
        EXPECT_EQ(r.status, seen_status(-9));
      }
      if (!cut_made && n > 2) break;  // no such call: the run made fewer
    }
  }
  // Mapped, a window is 256 KiB: fewer calls, so fewer places to cut.
  EXPECT_GT(cuts, mapped ? 15 : 60) << "too few cuts were made: was the library preloaded?";
}

// Another program really cuts the file (truncate(2), to under a page) at a
// random moment of a change, on ext4 and on tmpfs: a run that the cut met
// ends -9 with the line that says why. Walking into mapped pages, the file
// is never longer afterwards than the cut made it. The copying walk looks
// at the size before each write, but a cut that holds the file while the
// old size still shows can let a write that waits behind it grow the file
// back: there it stays within the file's old length.
TEST(OtherPrograms, ARealCutAtARandomMomentNeverGrowsTheFileBack) {
  TESSIK_LINUX_ONLY("cuts the file with truncate while the program runs");
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 48u << 20);
  temp_dir on_disk;
  std::vector<std::string> folders = {on_disk.path()};
  const std::string shm = "/dev/shm/tessik-cut-" + std::to_string(getpid());
  if (std::filesystem::is_directory("/dev/shm") && std::filesystem::create_directory(shm)) folders.push_back(shm);
  std::mt19937 random(20261226);
  for (const std::string& folder : folders) {
    const std::string path = folder + "/in.mp3";
    write_file(path, original);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_process(tessik({"-c", "1", path})).status, 12);
    const auto run_time = std::chrono::steady_clock::now() - start;
    const bytes complete = read_file(path);
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(folder + ", round " + std::to_string(round));
      write_file(path, original);
      const std::size_t cut = random() % 4096;
      running_process run(tessik({"-c", "1", path}));
      std::this_thread::sleep_for(run_time * (random() % 1000) / 1000);
      std::filesystem::resize_file(path, cut);
      const process_result r = run.wait();
      const bytes after = read_file(path);
      if (program_walks_mapped()) {
        EXPECT_EQ(after.size(), cut) << "the file grew back";
        // The frames that the cut left whole are whole.
        std::size_t whole = 0;
        for (const std::size_t frame : reference::frame_offsets(original, 0)) {
          const std::size_t end = frame + reference::frame_at(original, frame).size();
          if (end <= cut) whole = end;
        }
        const auto prefix = [whole](const bytes& b) {
          return bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(whole));
        };
        EXPECT_EQ(frames_whole(prefix(original), prefix(complete), prefix(after), 0), "");
      } else {
        EXPECT_LE(after.size(), original.size());
      }
      if (r.status != 12) {
        EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
        EXPECT_EQ(r.err, file_error(path, FILE_BECAME_SHORTER));
        EXPECT_EQ(r.status, seen_status(-9));
      }
    }
  }
  std::filesystem::remove_all(shm);
}

// A sparse file, its frames followed by a hole, on the disk and on a full
// tmpfs: the change stamps the frames and gives the hole no block (nor a
// page), though a populate of a shared mapping would, for reading on tmpfs
// and for writing anywhere. The run is as on any other file.
TEST(OtherPrograms, ASparseFileIsChangedWithoutABlockMore) {
  TESSIK_LINUX_ONLY("makes sparse files and mounts a small tmpfs");
  temp_dir on_disk;
  small_tmpfs full("2m");
  std::vector<std::string> paths = {on_disk.file("in.mp3")};
  if (full.mounted()) paths.push_back(full.file("in.mp3"));
  const bytes stream = frames(PLAIN, 960);  // 400,320 bytes, then a hole to 2 MiB
  bytes complete = frames({0xFF, 0xFB, 0x90, 0x6C}, 960);
  complete.resize(2u << 20);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    write_file(path, stream);
    std::filesystem::resize_file(path, 2u << 20);
    if (path != paths.front()) full.fill();
    const written_state before = written_state_of(path);
    const process_result r = run_process(tessik({"-c", "1", path}));
    EXPECT_EQ(r.out, SET_COPYRIGHT + SUCCESS);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 12);
    EXPECT_TRUE(read_file(path) == complete);
    EXPECT_EQ(written_state_of(path).blocks, before.blocks) << "the hole was given blocks";
  }
  if (!full.mounted()) GTEST_SKIP() << "tried on the disk only: " << full.why_not();
}

// The kernel fails to populate a mapped window (a page it cannot read or
// give): the run ends as a failing write does, before any store into that
// window, and every frame is whole. Where the kernel cannot populate at
// all, the run walks by copying instead, to the same bytes.
TEST(OtherPrograms, AFailedPopulateEndsTheRunWithEveryFrameWhole) {
  TESSIK_LINUX_ONLY("fails the kernel's populate through LD_PRELOAD");
  if (!program_walks_mapped()) GTEST_SKIP() << "the program under test walks by copying";
  if (TESSIK_PROGRAM_STATIC) {
    GTEST_SKIP() << "the program is linked statically, so nothing can be preloaded into it; "
                    "the sanitizer build, linked dynamically, runs this test";
  }
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes original = frames(PLAIN, 2400);
  write_file(path, original);
  ASSERT_EQ(run_process(tessik({"-c", "1", path})).status, 12);
  const bytes complete = read_file(path);
  const std::string mark = dir.file("failed");
  int failed = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("populate " + std::to_string(n));
    write_file(path, original);
    std::remove(mark.c_str());
    const process_result r =
        running_process(tessik({"-c", "1", path}),
                        with_cut_shim(dir.path(), "fail-populate " + std::to_string(n) + " 5", mark))
            .wait();
    if (!std::filesystem::exists(mark)) break;  // the run populated fewer windows
    ++failed;
    EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
    EXPECT_EQ(r.err, file_error(path, "Input/output error"));
    EXPECT_EQ(r.status, seen_status(-9));
    const bytes after = read_file(path);
    EXPECT_EQ(frames_whole(original, complete, after, 0), "");
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4, original.begin())) << "the first frame was written";
  }
  EXPECT_GT(failed, 3) << "too few populates were failed: was the library preloaded?";

  std::remove(mark.c_str());
  write_file(path, original);
  const process_result copied =
      running_process(tessik({"-c", "1", path}), with_cut_shim(dir.path(), "fail-populate 1 22", mark)).wait();
  EXPECT_TRUE(std::filesystem::exists(mark));
  EXPECT_EQ(copied.out, SET_COPYRIGHT + SUCCESS);
  EXPECT_EQ(copied.status, 12);
  EXPECT_TRUE(read_file(path) == complete);
}

}  // namespace
}  // namespace tessik::test
