// SPDX-License-Identifier: MIT
// The C API's calls in one against its handles, through the shared library
// as a C program links it: on the same bytes, tessik_show, tessik_change
// and tessik_scan give what tessik_open and the tessik_file_ calls find,
// in their own structs, with the walk's ends of their own, and ask
// should_stop where the handles call progress between two blocks, never
// once more at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_support.hpp"
#include "support/files.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "tessik/tessik.h"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
constexpr int L = TESSIK_LEAVE;

// What the handles find on a file: its first frame, then a change on the
// same handle.
struct handle_run {
  int info_status = 0;
  tessik_first_frame first{};
  int change_status = 0;
  tessik_change_report report{};
};

handle_run run_handle(const std::string& path, const tessik_change_request& r) {
  handle_run h;
  tessik_first_frame_init(&h.first);
  tessik_change_report_init(&h.report);
  const tessik_open_options o = for_update();
  tessik_file* f = nullptr;
  EXPECT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
  if (f == nullptr) return h;
  h.info_status = tessik_file_info(f, &h.first);
  const tessik_edit e = edit({r.private_bit, r.copyright, r.original, r.emphasis});
  h.change_status = tessik_file_change(f, &e, &h.report, nullptr);
  EXPECT_EQ(tessik_close(f), 0);
  return h;
}

void expect_same_first_frame(const tessik_info& info, const tessik_first_frame& first) {
  EXPECT_EQ(info.header, first.header);
  EXPECT_EQ(info.flags.private_bit, first.private_bit);
  EXPECT_EQ(info.flags.copyright, first.copyright);
  EXPECT_EQ(info.flags.original, first.original);
  EXPECT_EQ(info.flags.emphasis, first.emphasis);
  EXPECT_EQ(info.flag_code, first.flag_code);
  EXPECT_EQ(static_cast<int>(info.container), first.container);
  EXPECT_EQ(info.fact_chunk, first.fact_chunk);
  EXPECT_EQ(info.id3v2_size, first.id3v2_size);
  EXPECT_EQ(info.first_frame, first.first_frame);
}

// Each end of a change, and each place where a change fails: the result of
// the call in one is the handle's report in the old struct, and the bytes
// are the same.
TEST(OneCall, AChangeGivesTheHandlesReportInItsOwnStruct) {
  const header no_length = {0xFF, 0xFB, 0xF0, 0x64};  // bitrate index 15
  struct change_case {
    std::string name;
    bytes file;
    tessik_walk_end end;
    int handle_end;  // the report's
  };
  const std::vector<change_case> cases = {
      {"to the end of the data", read_file(fixture("lame_crc.mp3")), TESSIK_WALK_COMPLETE, TESSIK_CHANGE_DATA_END},
      {"a position without sync", frames(PLAIN, 3) + bytes(10, 0) + frames(PLAIN, 2), TESSIK_WALK_COMPLETE,
       TESSIK_CHANGE_NO_SYNC},
      {"a later frame without a length",
       frames(PLAIN, 3) + bytes(no_length.begin(), no_length.end()) + bytes(100, 0x55),
       TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH, TESSIK_CHANGE_NO_LENGTH},
      {"a first frame without a length", bytes{0xFF, 0xFB, 0x00, 0x64} + bytes(500, 0),
       TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH, TESSIK_CHANGE_NO_LENGTH},
      {"a WAVE file whose first frame is no header", wave_header({}) + bytes(500, 0x11), TESSIK_WALK_NOT_STARTED,
       TESSIK_CHANGE_NOT_STARTED},
      {"PCM", wave_header({.format_tag = 1}) + frames(PLAIN, 2), TESSIK_WALK_NOT_STARTED, TESSIK_CHANGE_NOT_STARTED},
      {"a WAVE file refused only for update", read_file(fixture("ffmpeg_wave_list.wav")), TESSIK_WALK_NOT_STARTED,
       TESSIK_CHANGE_NOT_STARTED},
  };
  const tessik_change_request copyright = [] {
    tessik_change_request r = tessik_change_request_none();
    r.copyright = 1;
    return r;
  }();
  temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir.file("one.mp3"), c.file);
    write_file(dir.file("handle.mp3"), c.file);
    tessik_change_result result;
    std::memset(&result, 0x5A, sizeof result);
    tessik_error error{};
    const int status = tessik_change(dir.file("one.mp3").c_str(), &copyright, &result, &error);
    const handle_run h = run_handle(dir.file("handle.mp3"), copyright);
    EXPECT_TRUE(read_file(dir.file("one.mp3")) == read_file(dir.file("handle.mp3")));
    EXPECT_EQ(h.report.end, c.handle_end);
    EXPECT_EQ(result.end, c.end);
    expect_same_first_frame(result.before, h.first);
    EXPECT_EQ(result.after.private_bit, h.report.private_bit);
    EXPECT_EQ(result.after.copyright, h.report.copyright);
    EXPECT_EQ(result.after.original, h.report.original);
    EXPECT_EQ(result.after.emphasis, h.report.emphasis);
    EXPECT_EQ(result.flag_code, h.report.flag_code);
    if (c.end == TESSIK_WALK_COMPLETE) {
      EXPECT_EQ(status, h.change_status);
      EXPECT_EQ(status, result.flag_code);
    } else {
      EXPECT_LT(status, 0);
      EXPECT_EQ(error.status, status);
    }
  }
}

// The first frame and what stands before it, as the handle finds it, also
// when the file is refused after the open.
TEST(OneCall, AShowGivesTheHandlesFirstFrame) {
  const std::vector<std::pair<std::string, bytes>> files = {
      {"id3v2_tagged.mp3", read_file(fixture("id3v2_tagged.mp3"))},
      {"ffmpeg_wave_fact.wav", read_file(fixture("ffmpeg_wave_fact.wav"))},
      {"RMP3", rmp3_header(3 * 417) + frames(PLAIN, 3)},
      {"not MPEG after a WAVE header", wave_header({}) + bytes(500, 0x11)},
      {"PCM", wave_header({.format_tag = 1}) + frames(PLAIN, 2)},
  };
  temp_dir dir;
  const tessik_change_request none = tessik_change_request_none();
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    write_file(dir.file("in.mp3"), file);
    tessik_info info;
    std::memset(&info, 0x5A, sizeof info);
    const int status = tessik_show(dir.file("in.mp3").c_str(), &info, nullptr);
    const handle_run h = run_handle(dir.file("in.mp3"), none);
    EXPECT_EQ(status < 0, h.info_status < 0);
    if (status >= 0) {
      EXPECT_EQ(status, h.info_status);
    }
    expect_same_first_frame(info, h.first);
  }
}

struct asked_count {
  int progress = 0;
  int should_stop = 0;
};

// should_stop is asked between two blocks, where the handles call progress:
// as often as the handle's progress is called but for its call at the end.
TEST(OneCall, ShouldStopIsAskedBetweenBlocksOnly) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 2u << 20);

  tessik_run_options counting;
  tessik_run_options_init(&counting);
  asked_count handle;
  counting.context = &handle;
  counting.progress = [](std::uint64_t, std::uint64_t, void* context) {
    ++static_cast<asked_count*>(context)->progress;
    return 0;
  };
  const auto on_handle = [&](bool change) {
    handle = {};
    tessik_open_options o;
    tessik_open_options_init(&o);
    o.update = change ? 1 : 0;
    tessik_file* f = nullptr;
    EXPECT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
    tessik_edit e;
    tessik_edit_init(&e);
    e.copyright = 1;
    EXPECT_GE(change ? tessik_file_change(f, &e, nullptr, &counting) : tessik_file_scan(f, nullptr, &counting), 0);
    tessik_close(f);
    return handle.progress;
  };

  write_file(path, original);
  const int change_blocks = on_handle(true);
  ASSERT_GT(change_blocks, 3);
  asked_count one;
  tessik_change_request r = tessik_change_request_none();
  r.copyright = 1;
  r.context = &one;
  r.should_stop = [](void* context) { return ++static_cast<asked_count*>(context)->should_stop, 0; };
  write_file(path, original);
  EXPECT_EQ(tessik_change(path.c_str(), &r, nullptr, nullptr), 12);
  EXPECT_EQ(one.should_stop, change_blocks - 1);

  const int scan_blocks = on_handle(false);
  ASSERT_GT(scan_blocks, 3);
  one = {};
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.context = &one;
  options.should_stop = r.should_stop;
  options.progress = [](std::uint64_t, std::uint64_t, void* context) {
    ++static_cast<asked_count*>(context)->progress;
  };
  EXPECT_EQ(tessik_scan(path.c_str(), nullptr, &options, nullptr), 0);
  EXPECT_EQ(one.progress, scan_blocks);
  EXPECT_EQ(one.should_stop, scan_blocks - 1);
}

// A scan in one gives the handle's result; a failed one, the empty result.
TEST(OneCall, AScanGivesTheHandlesResult) {
  temp_dir dir;
  const std::vector<bytes> files = {read_file(fixture("lame_vbr.mp3")), read_file(fixture("ffmpeg_wave_fact.wav")),
                                    frames(PLAIN, 3) + bytes(10, 0) + frames(PLAIN, 2), bytes(500, 0x11)};
  for (const bytes& file : files) {
    write_file(dir.file("in.mp3"), file);
    tessik_scan_result one;
    tessik_scan_result_init(&one);
    const int status = tessik_scan(dir.file("in.mp3").c_str(), &one, nullptr, nullptr);
    tessik_file* f = nullptr;
    ASSERT_EQ(tessik_open(dir.file("in.mp3").c_str(), nullptr, &f, nullptr), 0);
    tessik_scan_result handle;
    tessik_scan_result_init(&handle);
    EXPECT_EQ(tessik_file_scan(f, &handle, nullptr), status);
    tessik_close(f);
    EXPECT_EQ(one.size, handle.size);
    EXPECT_EQ(one.first_frame, handle.first_frame);
    EXPECT_EQ(one.header, handle.header);
    EXPECT_EQ(one.data_end, handle.data_end);
    EXPECT_EQ(one.frames, handle.frames);
    EXPECT_EQ(one.end, handle.end);
    EXPECT_EQ(one.end_offset, handle.end_offset);
    EXPECT_EQ(std::memcmp(one.emphasis, handle.emphasis, sizeof one.emphasis), 0);
    EXPECT_EQ(one.first_differing, handle.first_differing);
    EXPECT_EQ(one.crc_ok, handle.crc_ok);
    EXPECT_EQ(one.info_tag, handle.info_tag);
    EXPECT_EQ(one.samples, handle.samples);
    EXPECT_EQ(one.bitrate_max, handle.bitrate_max);
  }
}

}  // namespace
}  // namespace tessik::test
