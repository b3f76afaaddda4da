// SPDX-License-Identifier: MIT
// A rewrite whose file fails under it is reported as a failure, with the
// system's error, and nothing after the failure is written.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};
const std::string IO_ERROR = file_error("in.mp3", "Input/output error");

TEST(RewriteFailure, FailuresOfTheFileEndTheRunWithMinus9) {
  struct failure_case {
    const char* name;
    std::uint64_t fail_reads_at;
    std::uint64_t fail_writes_at;
    bool fail_close;
    bytes after;
  };
  const std::uint64_t third = 2 * 417;
  // The first frame is written last, so a failure leaves it as it was. The
  // update pass reads the end of the file for trailing tags, so it meets
  // bytes that cannot be read before anything is written.
  const failure_case cases[] = {
      {"bytes from the third header on cannot be read", third + 1, UINT64_MAX, false, frames(PLAIN, 5)},
      {"write error at the third header", UINT64_MAX, third + 2, false,
       frames({PLAIN, COPYRIGHT, PLAIN, PLAIN, PLAIN})},
      {"write error at the first header", UINT64_MAX, 0, false, frames(PLAIN, 5)},
      {"close fails", UINT64_MAX, UINT64_MAX, true, frames(COPYRIGHT, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = frames(PLAIN, 5);
    file.fail_reads_at = c.fail_reads_at;
    file.fail_writes_at = c.fail_writes_at;
    file.fail_close = c.fail_close;
    // Windows of two frames, so that the third frame needs a read and the
    // first two a write back.
    file.window_limit = third;
    const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs);
    EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
    EXPECT_EQ(r.err, IO_ERROR);
    EXPECT_EQ(r.status, -9);
    EXPECT_TRUE(file.bytes == c.after);
  }
}

TEST(RewriteFailure, AFailingCloseOfTheReadOnlyPassIsNoFailure) {
  memory_file_system fs;
  auto& file = fs.files["in.mp3"];
  file.bytes = frames(PLAIN, 2);
  file.fail_close = true;
  const in_process_result r = run_in_process({"in.mp3"}, fs);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "");
}

// A failure at any read or write of a run over many windows leaves every
// frame whole and the first frame's header as it was. Its Info tag follows
// the headers in the file where the failure leaves known which reached it
// (a read), and stays as it was where a write failed; the header's own
// write failing leaves it torn by the header's flag change. The same
// command run again finishes the edit, music CRC and all, but after a
// failed write of a window, whose frames may or may not be in the file.
TEST(RewriteFailure, EveryFrameIsWholeAfterAFailureAtAnyReadOrWrite) {
  const bytes original = read_file(fixture("lame_crc.mp3"));  // protected frames, an Info tag
  const std::vector<std::string> command = {"-c", "1", "-e", "1", "in.mp3"};
  const std::string editors = SET_COPYRIGHT + editor_block("Emphasis", "None", "50/15 microsec (CD-DA Emphasis)");
  // Windows that begin at a header and end inside the second, third or
  // fourth frame after it, in its header, CRC word or side information.
  for (const std::size_t window : {420u, 840u, 1256u, 1257u, 1285u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    auto fresh = [&](memory_file_system& fs) -> memory_file_system::entry& {
      auto& file = fs.files["in.mp3"];
      file.bytes = original;
      file.window_limit = window;
      return file;
    };
    const auto tag = reference::find_info_tag(reference::frame_at(original, 0));
    ASSERT_TRUE(tag && reference::info_tag_verifies(original, 0));
    ASSERT_EQ(reference::frame_crc_matches(reference::frame_at(original, 417)), true);

    memory_file_system clean;
    auto& complete = fresh(clean);
    ASSERT_EQ(run_in_process(command, clean).status, 13);
    const int reads = complete.reads, writes = complete.writes;
    ASSERT_GT(writes, 20) << "the run must span many windows";
    memory_file_system show;
    fresh(show);
    const in_process_result shown = run_in_process({"in.mp3"}, show);
    const int probe_reads = show.files["in.mp3"].reads;

    for (const bool reading : {true, false}) {
      for (int n = 1; n <= (reading ? reads : writes); ++n) {
        SCOPED_TRACE(std::string(reading ? "read " : "write ") + std::to_string(n));
        memory_file_system fs;
        auto& file = fresh(fs);
        (reading ? file.fail_read_number : file.fail_write_number) = n;
        const in_process_result r = run_in_process(command, fs);
        if (reading && n <= probe_reads) {
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, OPEN_ERROR + IO_ERROR);
          EXPECT_EQ(r.status, -3);
          EXPECT_TRUE(file.bytes == original);
          continue;
        }
        EXPECT_EQ(r.out, editors + FAILURE);
        EXPECT_EQ(r.err, IO_ERROR);
        EXPECT_EQ(r.status, -9);
        EXPECT_EQ(frames_whole(original, complete.bytes, file.bytes, 0), "");
        EXPECT_EQ(crcs_still_match(original, file.bytes, 0), "");
        const bool tag_as_it_was = std::equal(original.begin(), original.begin() + 417, file.bytes.begin());
        EXPECT_EQ(first_frame_as_it_was(original, file.bytes, 0), "");
        const auto tag_now = reference::find_info_tag(reference::frame_at(file.bytes, 0));
        ASSERT_TRUE(tag_now);
        const bool header_write = !reading && n == writes;
        if (reading) {
          EXPECT_TRUE(reference::info_tag_verifies(file.bytes, 0)) << "the tag does not follow the file";
        } else if (header_write) {
          EXPECT_EQ(reference::music_crc(file.bytes, 0, *tag_now), tag_now->music_crc);
        } else {
          EXPECT_TRUE(tag_as_it_was);
        }
        const in_process_result shown_after = run_in_process({"in.mp3"}, fs);
        EXPECT_EQ(shown_after.out, shown.out);
        EXPECT_EQ(shown_after.status, shown.status);

        // Again: the edit completes. After a failed write of a window only
        // the music CRC, and so the tag CRC, can differ from a run that went
        // through at once.
        file.fail_read_number = file.fail_write_number = 0;
        EXPECT_EQ(run_in_process(command, fs).status, 13);
        EXPECT_TRUE(reference::tag_crc_verifies(reference::frame_at(file.bytes, 0),
                                                *reference::find_info_tag(reference::frame_at(file.bytes, 0))));
        if (reading || header_write) {
          EXPECT_TRUE(file.bytes == complete.bytes) << "the rerun does not end as a run at once";
          continue;
        }
        for (std::size_t i = 0; i < original.size(); ++i) {
          if (i >= tag->music_crc_at() && i < tag->end()) continue;
          ASSERT_EQ(file.bytes[i], complete.bytes[i]) << "byte " << i << " after the second run";
        }
      }
    }
  }
}

// A joined file, each of its three parts opened by its own Info tag: a
// failed read, or a cut after any read or write, ends the walk with what
// it wrote known. Every tag is then in step with
// the headers in the file (a later part's header is in, the first frame's
// is not), so that after a failed read the same command again ends as a
// run at once.
TEST(RewriteFailure, AFailureWithWhatWasWrittenKnownKeepsEveryTagOfAJoinedFileInStep) {
  const bytes original = read_file(fixture("joined_three_crc.mp3"));
  const std::vector<std::size_t> tags = reference::info_tag_frames(original, 0);
  ASSERT_EQ(tags.size(), 3u);
  const std::vector<std::string> command = {"-c", "1", "-e", "1", "in.mp3"};
  const std::string editors = SET_COPYRIGHT + editor_block("Emphasis", "None", "50/15 microsec (CD-DA Emphasis)");
  for (const std::size_t window : {700u, 1500u}) {
    SCOPED_TRACE("window " + std::to_string(window));
    auto fresh = [&](memory_file_system& fs) -> memory_file_system::entry& {
      auto& file = fs.files["in.mp3"];
      file.bytes = original;
      file.window_limit = window;
      return file;
    };
    memory_file_system clean;
    auto& complete = fresh(clean);
    ASSERT_EQ(run_in_process(command, clean).status, 13);
    ASSERT_EQ(tags_in_step(original, complete.bytes), "");
    memory_file_system show;
    fresh(show);
    run_in_process({"in.mp3"}, show);
    const int probe_reads = show.files["in.mp3"].reads;

    for (int n = probe_reads + 1; n <= complete.reads; ++n) {
      SCOPED_TRACE("read " + std::to_string(n));
      memory_file_system fs;
      auto& file = fresh(fs);
      file.fail_read_number = n;
      const in_process_result r = run_in_process(command, fs);
      EXPECT_EQ(r.out, editors + FAILURE);
      EXPECT_EQ(r.err, IO_ERROR);
      EXPECT_EQ(r.status, -9);
      EXPECT_EQ(frames_whole(original, complete.bytes, file.bytes, 0), "");
      EXPECT_EQ(first_frame_as_it_was(original, file.bytes, 0), "");
      EXPECT_EQ(tags_in_step(original, file.bytes), "");
      file.fail_read_number = 0;
      EXPECT_EQ(run_in_process(command, fs).status, 13);
      EXPECT_TRUE(file.bytes == complete.bytes) << "the rerun does not end as a run at once";
    }
    // Cut after a read or a write at the call's place, inside the second
    // part's header (the first part stays whole; the window that holds it
    // can then not be written back) or inside the third part's tag frame.
    for (const bool after_write : {false, true}) {
      for (int n = after_write ? 1 : probe_reads + 1; n <= (after_write ? complete.writes : complete.reads); ++n) {
        for (const std::size_t place : {std::size_t{0}, tags[1] + 3, tags[2] + 100}) {
          SCOPED_TRACE(std::string("cut after ") + (after_write ? "write " : "read ") + std::to_string(n) + " at " +
                       (place == 0 ? "its place" : std::to_string(place)));
          memory_file_system fs;
          auto& file = fresh(fs);
          std::size_t cut = original.size();
          file.after_call = [&](bytes& b, bool write, int number, std::uint64_t offset) {
            if (write != after_write || number != n) return;
            cut = std::min<std::size_t>(b.size(), place == 0 ? offset : place);
            b.resize(cut);
          };
          const in_process_result r = run_in_process(command, fs);
          EXPECT_EQ(file.bytes.size(), cut) << "the file grew back";
          EXPECT_EQ(tags_in_step(original, file.bytes), "");
          if (r.status == 13) continue;  // cut after the last write
          EXPECT_EQ(r.err, file_error("in.mp3", FILE_BECAME_SHORTER));
          EXPECT_EQ(r.status, -9);
          if (cut >= tags[1]) {
            EXPECT_EQ(first_frame_as_it_was(original, file.bytes, 0), "");
          }
        }
      }
    }
  }
}

// Another program cuts the file right after any read or write of the
// update pass: one block before the place of that call, at it, or inside
// the block there. The run fails at once, writes nothing past the file's
// new end, and leaves every frame whole.
TEST(RewriteFailure, AFileCutAtAnyMomentNeverGrowsBack) {
  const bytes original = frames(PLAIN, 40);
  constexpr std::size_t WINDOW = 2000;  // blocks of 2000 - 256 bytes
  constexpr std::int64_t BLOCK = WINDOW - 256;
  memory_file_system clean;
  auto& complete = clean.files["in.mp3"];
  complete.bytes = original;
  complete.window_limit = WINDOW;
  ASSERT_EQ(run_in_process({"-c", "1", "in.mp3"}, clean).status, 12);
  memory_file_system show;
  show.files["in.mp3"].bytes = original;
  run_in_process({"in.mp3"}, show);
  const int probe_reads = show.files["in.mp3"].reads;
  ASSERT_GT(complete.writes, 5) << "the run must span many windows";

  for (const bool after_write : {false, true}) {
    for (int n = after_write ? 1 : probe_reads + 1; n <= (after_write ? complete.writes : complete.reads); ++n) {
      for (const std::int64_t from_call : {-BLOCK, std::int64_t{0}, std::int64_t{100}}) {
        SCOPED_TRACE(std::string(after_write ? "write " : "read ") + std::to_string(n) + ", cut at its place " +
                     (from_call < 0 ? "less a block" : "+ " + std::to_string(from_call)));
        memory_file_system fs;
        auto& file = fs.files["in.mp3"];
        file.bytes = original;
        file.window_limit = WINDOW;
        std::size_t cut = original.size();
        file.after_call = [&](bytes& b, bool write, int number, std::uint64_t offset) {
          if (write != after_write || number != n) return;
          cut = static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(offset) + from_call, 0,
                                                                  static_cast<std::int64_t>(b.size())));
          b.resize(cut);
        };
        const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs);
        EXPECT_EQ(file.bytes.size(), cut) << "the file grew back";
        bytes cut_complete = complete.bytes;
        cut_complete.resize(cut);
        bytes cut_original = original;
        cut_original.resize(cut);
        EXPECT_EQ(frames_whole(cut_original, cut_complete, file.bytes, 0), "");
        if (r.status == 12) continue;  // cut after the last write
        EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
        EXPECT_EQ(r.err, file_error("in.mp3", FILE_BECAME_SHORTER));
        EXPECT_EQ(r.status, -9);
        const auto first_frame = std::min<std::ptrdiff_t>(417, static_cast<std::ptrdiff_t>(cut));
        EXPECT_TRUE(std::equal(file.bytes.begin(), file.bytes.begin() + first_frame, original.begin()))
            << "the first frame was written";
      }
    }
  }
}

TEST(RewriteFailure, AFailedReadOfTheReportPassIsAnOpenError) {
  memory_file_system fs;
  auto& file = fs.files["in.mp3"];
  file.bytes = frames(PLAIN, 2);
  file.fail_read_number = 1;
  const in_process_result r = run_in_process({"in.mp3"}, fs);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, OPEN_ERROR + IO_ERROR);
  EXPECT_EQ(r.status, -3);
}

// A run opens its file once and locks it before it reads anything: change
// mode exclusively, show mode shared. A lock that another program holds is
// waited for, with one line.
TEST(RewriteFailure, RunsOpenTheFileOnceAndLockIt) {
  struct lock_case {
    const char* name;
    std::vector<std::string> words;
    int busy_locks;
    int shared, exclusive;
    std::string err;
  };
  const lock_case cases[] = {
      {"show mode", {"in.mp3"}, 0, 1, 0, ""},
      {"change mode", {"-c", "1", "in.mp3"}, 0, 0, 1, ""},
      {"change mode, the lock held by another program", {"-c", "1", "in.mp3"}, 20, 0, 1, waiting_line("in.mp3")},
      {"show mode, the lock held by another program", {"in.mp3"}, 20, 1, 0, waiting_line("in.mp3")},
      // Held for a moment only, as by another run that waits itself: no waiting is told.
      {"change mode, the lock held for a moment", {"-c", "1", "in.mp3"}, 3, 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = frames(PLAIN, 2);
    file.busy_locks = c.busy_locks;
    const in_process_result r = run_in_process(c.words, fs);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(file.opens, 1);
    EXPECT_EQ(file.shared_locks, c.shared);
    EXPECT_EQ(file.exclusive_locks, c.exclusive);
  }
  // A file that cannot be opened for update (here refused by the file
  // system) is read under a shared lock for the report pass alone, and the
  // run ends at the update step with -4: two opens, the refused one and the
  // read-only one. Only where another program held the lock are both tried
  // once more, since what refused the update may have been that program.
  for (const int busy_locks : {0, 20}) {
    SCOPED_TRACE(busy_locks);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = frames(PLAIN, 2);
    file.writable = false;
    file.busy_locks = busy_locks;
    const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs);
    EXPECT_EQ(r.out, SET_COPYRIGHT);
    EXPECT_EQ(r.err, (busy_locks ? waiting_line("in.mp3") : "") + write_error("in.mp3", "Permission denied"));
    EXPECT_EQ(r.status, -4);
    EXPECT_EQ(file.exclusive_locks, 0);
    EXPECT_EQ(file.opens, busy_locks ? 4 : 2);
  }
}

}  // namespace
}  // namespace tessik::test
