// SPDX-License-Identifier: MIT
// tessik-scan's table, given findings that no small file holds: counts and
// durations at their most, and the words of each finding, beside a path of
// 30 characters in 80 columns; and its line of totals.
#include "scan_cli/table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "texts/exit_status.hpp"

namespace tessik::test {
namespace {

const std::string PATH_30 = "music/albums/some_track_01.mp3";
static_assert(sizeof "music/albums/some_track_01.mp3" == 31);

// A file of 60 frames whose every frame carries the flags of the first
// (original, emphasis none), its Info tag right.
file_outcome clean() {
  file_outcome o;
  o.path = PATH_30;
  scan_findings& s = o.found;
  s.found.header = 0x6490FBFF;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, original
  s.frames = 60;
  s.private_bit = {60, 0};
  s.copyright = {60, 0};
  s.original = {0, 60};
  s.emphasis = {60, 0, 0, 0};
  s.seconds = 1.54;
  s.info_tag = tag_check::ok;
  s.music_crc = music_check::ok;
  return o;
}

TEST(ScanTable, RowsFitEightyColumns) {
  struct row_case {
    std::string name;
    void (*make)(scan_findings&);
    std::string expected;  // the columns before the path
  };
  const std::vector<row_case> cases = {
      {"a file without findings", [](scan_findings&) {}, "0 0 1 0     60 0:02 -   ok  ok    -     -       "},
      {"every count and the duration at their most",
       [](scan_findings& s) {
         s.frames = 9999999;
         s.seconds = 99 * 3600 + 59 * 60 + 59;
         s.crc_frames = s.crc_wrong = 9999999;
         s.joins = 9999999;
       },
       "0 0 1 0 9999999 99:59:59 9999999 ok ok 9999999 - "},
      {"every flag mixed",
       [](scan_findings& s) {
         s.frames = 12000;
         s.seconds = 313.5;
         s.private_bit = s.copyright = s.original = {6000, 6000};
         s.emphasis = {6000, 0, 0, 6000};
       },
       "mixed mixed mixed mixed 12000 5:14 - ok ok - -  "},
      {"CRCs wrong and torn, a tag torn, a file of ten hours",
       [](scan_findings& s) {
         s.frames = 1378125;
         s.seconds = 36000;
         s.crc_frames = s.crc_ok = 1378125;
         s.crc_torn = 12;
         s.crc_wrong = 3;
         s.info_tag = tag_check::torn;
       },
       "0 0 1 0 1378125 10:00:00 15 torn ok -   -       "},
      {"a music CRC and a join wrong",
       [](scan_findings& s) {
         s.frames = 98765;
         s.seconds = 2580;
         s.music_crc = music_check::wrong;
         s.joins = 3;
         s.joins_wrong = 1;
       },
       "0 0 1 0  98765 43:00 -  ok  wrong 1 wrong -     "},
      {"a walk that ended at a frame without a length",
       [](scan_findings& s) {
         s.frames = 5000;
         s.seconds = 130.6;
         s.crc_frames = s.crc_ok = 5000;
         s.end = {end_kind::no_length, 0};
       },
       "0 0 1 0   5000 2:11 ok  ok  ok    -     no length "},
      {"joins, a cut last frame, no tag",
       [](scan_findings& s) {
         s.info_tag = tag_check::none;
         s.music_crc = music_check::none;
         s.joins = 2;
         s.last_frame_cut = true;
       },
       "0 0 1 0     60 0:02 -   -   -     2     cut     "},
  };
  for (const row_case& c : cases) {
    SCOPED_TRACE(c.name);
    file_outcome o = clean();
    c.make(o.found);
    const std::string line = table_line(o);
    EXPECT_EQ(line, c.expected + PATH_30 + "\n");
    EXPECT_LE(line.size() - 1, 80u);
  }
  // The header's titles stand over the columns of a file without findings.
  EXPECT_EQ(table_header(), "P C O E FRAMES TIME CRC TAG MUSIC JOINS END     PATH\n");
}

// A file that was not scanned: the reason in place of the columns, the
// path in its column.
TEST(ScanTable, ReasonInPlaceOfTheColumns) {
  file_outcome o;
  o.path = PATH_30;
  o.status = exit_status::NOT_MPEG;
  o.reason = "This file is not MP3 format.";
  EXPECT_EQ(table_line(o), "This file is not MP3 format.                    " + PATH_30 + "\n");
  o.reason = std::string(60, 'x');
  EXPECT_EQ(table_line(o), o.reason + " " + PATH_30 + "\n");
}

TEST(ScanTable, Totals) {
  file_outcome finding = clean();
  finding.found.joins = finding.found.joins_wrong = 1;
  file_outcome refused;
  refused.status = exit_status::REAL_PCM;
  file_outcome failed;
  failed.status = exit_status::CANNOT_READ;
  run_totals totals;
  EXPECT_EQ(table_summary(totals), "0 files: 0 with findings, 0 refused, 0 failed\n");
  totals.count(clean());
  EXPECT_EQ(table_summary(totals), "1 file: 0 with findings, 0 refused, 0 failed\n");
  for (const file_outcome* o : {&finding, &refused, &failed, &finding}) totals.count(*o);
  EXPECT_EQ(table_summary(totals), "5 files: 2 with findings, 1 refused, 1 failed\n");
}

}  // namespace
}  // namespace tessik::test
