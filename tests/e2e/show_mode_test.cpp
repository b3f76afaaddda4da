// SPDX-License-Identifier: MIT
// Show mode: what the locator finds on the way to the first frame, the flag
// report of that frame, and the errors of the locator and the RIFF walk.
#include <gtest/gtest.h>

#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/tool_case.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};  // original set, all else clear
const std::string PLAIN_REPORT = flag_report("No", "No", "Yes (Original)", "None");

// Builds a case whose only argument is the input file, with no option. out and err are
// neighbouring strings, so swapping them still compiles; keep the order name, file, output, error
// text, status.
tool_case show(std::string name, bytes file, std::string out, std::string err, int status) {
  return {std::move(name), {"in.mp3"}, std::move(file), std::move(out), std::move(err), status, {}};
}

TEST(ShowMode, FlagReportAndCode) {
  const std::vector<tool_case> cases = {
      show("original only", frames(PLAIN, 2), PLAIN_REPORT, "", 4),
      show("copyright and original", frames({0xFF, 0xFB, 0x90, 0x0C}, 1),
           flag_report("No", "Yes", "Yes (Original)", "None"), "", 12),
      show("all set", frames({0xFF, 0xFB, 0x91, 0x0F}, 1),
           flag_report("Yes (Private)", "Yes", "Yes (Original)", "CITT j.17"), "", 31),
      show("all clear", frames({0xFF, 0xFB, 0x90, 0x00}, 1), flag_report("No", "No", "No (Copy)", "None"), "", 0),
      show("emphasis 1", frames({0xFF, 0xFB, 0x90, 0x01}, 1),
           flag_report("No", "No", "No (Copy)", "50/15 microsec (CD-DA Emphasis)"), "", 1),
      show("emphasis 2 is no error", frames({0xFF, 0xFB, 0x90, 0x02}, 1),
           flag_report("No", "No", "No (Copy)", "Invalid"), "", 2),
      // Bits outside the four fields change nothing in the report.
      show("other fields ignored", frames({0xFF, 0xF2, 0x4A, 0xF4}, 1), PLAIN_REPORT, "", 4),
      show("FF E2 has frame sync", bytes{0xFF, 0xE2, 0x10, 0x04}, PLAIN_REPORT, "", 4),
      show("a free-format first frame is shown", bytes{0xFF, 0xFB, 0x00, 0x64}, PLAIN_REPORT, "", 4),
      show("FF D2 has none", bytes{0xFF, 0xD2, 0x10, 0x04}, "", NOT_MP3, -8),
      show("no sync at all", ascii("not an mp3 file"), "", NOT_MP3, -8),
      show("empty file", {}, "", NOT_MP3, -8),
      show("three bytes", bytes{0xFF, 0xFB, 0x90}, "", NOT_MP3, -8),
  };
  for (const auto& c : cases) check_tool_case(c);
}

// Each size byte gives seven bits, high byte first, and the ten header bytes are added: {0, 0, 2,
// 1} is 2 * 128 + 1 = 257, reported as 267. Four times 0x7F gives 268435455, hence 268435465. The
// frame has to start exactly where the tag ends, as one tag is skipped and nothing is searched for
// behind it. The tag lines are expected in the output even when the search then fails with -8.
TEST(ShowMode, Id3v2Tag) {
  const std::vector<tool_case> cases = {
      show("tag of 267 bytes", id3v2_tag({0, 0, 2, 1}, 257) + frames(PLAIN, 2), id3v2_lines(267) + PLAIN_REPORT, "", 4),
      show("empty tag", id3v2_tag({0x80, 0x80, 0x80, 0x80}, 0) + frames(PLAIN, 1), id3v2_lines(10) + PLAIN_REPORT, "",
           4),
      show("tag past the end of the file", id3v2_tag({0x7F, 0x7F, 0x7F, 0x7F}, 20) + frames(PLAIN, 1),
           id3v2_lines(268435465), NOT_MP3, -8),
      show("bit 7 of the size bytes ignored", id3v2_tag({0xFF, 0xFF, 0xFF, 0xFF}, 0), id3v2_lines(268435465), NOT_MP3,
           -8),
      // Two of the four size bytes are there; the missing two count as zero:
      // 0x01 << 21 | 0x02 << 14 is 2129920, and the header adds 10.
      show("file ends inside the size field", ascii("ID3") + bytes{3, 0, 0, 0x01, 0x02}, id3v2_lines(2129930), NOT_MP3,
           -8),
      show("file ends before the size field", ascii("ID3") + bytes{3, 0}, id3v2_lines(10), NOT_MP3, -8),
      show("only ID3", ascii("ID3"), "", NOT_MP3, -8),
      show("lower-case id3 is no tag", ascii("id3") + bytes{3, 0, 0, 0, 0, 0, 0} + frames(PLAIN, 1), "", NOT_MP3, -8),
      show("a second tag is not skipped", id3v2_tag({0, 0, 0, 4}, 4) + id3v2_tag({0, 0, 0, 0}, 0) + frames(PLAIN, 1),
           id3v2_lines(14), NOT_MP3, -8),
      show("zero bytes before the frame", id3v2_tag({0, 0, 0, 4}, 8) + frames(PLAIN, 1), id3v2_lines(14), NOT_MP3, -8),
      show("a footer is not skipped",
           id3v2_tag({0, 0, 0, 4}, 4, 0x10) + ascii("3DI") + bytes{4, 0, 0x10, 0, 0, 0, 4} + frames(PLAIN, 1),
           id3v2_lines(14), NOT_MP3, -8),
  };
  for (const auto& c : cases) check_tool_case(c);
}

// The output keeps what was recognised before an error, so each failing case also shows how far
// the walk came: nothing for an unknown form type, the WAVE line for a rejected format tag, the
// fact line when the chunk after it is wrong. A missing fact chunk puts text in the error output
// but does not stop the run, and the status is still 4 from the frame. In the case of a fact chunk
// with 8 bytes, the walk steps over four bytes of content, so the second number stands where the
// data id is expected.
TEST(ShowMode, RiffContainers) {
  const std::string wave = RIFF_WAVE + MPEG_AUDIO;
  const bytes mp3 = frames(PLAIN, 2);
  // Chunk sizes are 32-bit fields, and a braced initialiser refuses an implicit narrowing from
  // size_t, hence the cast.
  const auto size = static_cast<std::uint32_t>(mp3.size());
  bytes any_sizes = wave_header({.data_size = size}) + mp3;
  // Offsets count from the start of the file: "RIFF" takes bytes 0 to 3 and its size 4 to 7;
  // "WAVE" and "fmt " fill 8 to 15, which puts the format chunk size at 16 to 19.
  for (int i = 4; i < 8; ++i) any_sizes[i] = 0;    // RIFF size
  for (int i = 16; i < 20; ++i) any_sizes[i] = 0;  // format chunk size
  const std::vector<tool_case> cases = {
      show("RMP3", rmp3_header(size) + mp3, RIFF_MP3 + PLAIN_REPORT, "", 4),
      show("RMP3 with a tag inside", rmp3_header(size + 267) + id3v2_tag({0, 0, 2, 1}, 257) + mp3,
           RIFF_MP3 + id3v2_lines(267) + PLAIN_REPORT, "", 4),
      show("WAVE with fact", wave_header({.data_size = size}) + mp3, wave + FACT_CHUNK + PLAIN_REPORT, "", 4),
      show("WAVE without fact", wave_header({.fact = false, .data_size = size}) + mp3, wave + PLAIN_REPORT,
           NO_FACT_CHUNK, 4),
      show("WAVE, extra size 0", wave_header({.extra_size = 0, .fact = false, .data_size = size}) + mp3,
           wave + PLAIN_REPORT, NO_FACT_CHUNK, 4),
      show("RIFF and format chunk sizes are not read", any_sizes, wave + FACT_CHUNK + PLAIN_REPORT, "", 4),
      show("WAVE PCM", wave_header({.format_tag = 1}) + mp3, RIFF_WAVE, REAL_PCM, -6),
      show("WAVE format tag 80", wave_header({.format_tag = 80}) + mp3, RIFF_WAVE, UNKNOWN_WAVE_FORMAT, -7),
      show("AVI", ascii("RIFF") + le32(100) + ascii("AVI LIST") + mp3, "", UNKNOWN_RIFF, -7),
      show("RMP3 without data first", ascii("RIFF") + le32(100) + ascii("RMP3LIST") + le32(4) + mp3, "",
           UNKNOWN_RIFF_MP3_CHUNK, -7),
      show("RMP3 with DATA in upper case", ascii("RIFF") + le32(100) + ascii("RMP3DATA") + le32(size) + mp3, "",
           UNKNOWN_RIFF_MP3_CHUNK, -7),
      show("WAVE with LIST before data",
           wave_format_part({}) + ascii("LIST") + le32(4) + ascii("INFO") + ascii("data") + le32(size) + mp3, wave,
           UNKNOWN_WAVE_CHUNK, -7),
      show("fact with 8 bytes of content",
           wave_format_part({}) + ascii("fact") + le32(8) + le32(1) + le32(2) + ascii("data") + le32(size) + mp3,
           wave + FACT_CHUNK, UNKNOWN_WAVE_CHUNK, -7),
      show("fact then LIST", wave_format_part({}) + ascii("fact") + le32(4) + le32(1) + ascii("LIST") + le32(4) + mp3,
           wave + FACT_CHUNK, UNKNOWN_WAVE_CHUNK, -7),
      show("Data differs from data in case", wave_format_part({}) + ascii("Data") + le32(size) + mp3, wave,
           UNKNOWN_WAVE_CHUNK, -7),
  };
  for (const auto& c : cases) check_tool_case(c);
}

// The format tag is two bytes, low byte first: a tag that shares one byte
// with PCM's (1) or MPEG Layer III's (85), or holds it in the other byte,
// is neither.
TEST(ShowMode, WaveFormatTagIsReadAsTwoBytesLowFirst) {
  const bytes mp3 = frames(PLAIN, 2);
  // 0x0100 is stored as 00 01 and 0x5500 as 00 55, so a reader taking the high byte first would
  // see PCM or MPEG. 0x0101, 0x5501 and 0x0155 catch one that looks at the low byte alone. The
  // case names show the tag in decimal, 0x0155 as 341.
  for (const std::uint16_t tag : {0x0100, 0x0101, 0x5501, 0x0155, 0x5500}) {
    check_tool_case(show("format tag " + std::to_string(tag), wave_header({.format_tag = tag}) + mp3, RIFF_WAVE,
                         UNKNOWN_WAVE_FORMAT, -7));
  }
}

// Where the file ends decides the error. A cut before the container or its next chunk is
// recognised gives -7; once the RMP3 data id has been read, even half a size field is enough to go
// on, and the missing frame gives -8.
TEST(ShowMode, RiffFilesCutShort) {
  // The format tag lies at offsets 20 and 21, so the first 21 bytes hold its low byte only and the
  // first 22 hold all of it. The data id comes last, so dropping one byte leaves "dat".
  const bytes fmt = wave_format_part({}) + ascii("data");
  const bytes pcm_fmt = wave_format_part({.format_tag = 1});
  const bytes rmp3 = rmp3_header(100);
  const std::vector<tool_case> cases = {
      show("RIFF only", ascii("RIFF"), "", UNKNOWN_RIFF, -7),
      show("inside the form type", ascii("RIFF") + le32(0) + ascii("WA"), "", UNKNOWN_RIFF, -7),
      show("inside the RMP3 chunk id", ascii("RIFF") + le32(0) + ascii("RMP3da"), "", UNKNOWN_RIFF_MP3_CHUNK, -7),
      show("after the RMP3 data size", rmp3_header(100), RIFF_MP3, NOT_MP3, -8),
      show("inside the RMP3 data size", bytes(rmp3.begin(), rmp3.end() - 2), RIFF_MP3, NOT_MP3, -8),
      // The low byte alone of PCM's tag (0x01) or of MPEG's (0x55) is
      // neither: the tag is incomplete.
      show("inside PCM's format tag", bytes(pcm_fmt.begin(), pcm_fmt.begin() + 21), RIFF_WAVE, UNKNOWN_WAVE_FORMAT, -7),
      show("inside MPEG's format tag", bytes(fmt.begin(), fmt.begin() + 21), RIFF_WAVE, UNKNOWN_WAVE_FORMAT, -7),
      show("after the format tag", bytes(fmt.begin(), fmt.begin() + 22), RIFF_WAVE + MPEG_AUDIO, UNKNOWN_WAVE_CHUNK,
           -7),
      show("inside the data chunk id", bytes(fmt.begin(), fmt.end() - 1), RIFF_WAVE + MPEG_AUDIO, UNKNOWN_WAVE_CHUNK,
           -7),
  };
  for (const auto& c : cases) check_tool_case(c);
}

}  // namespace
}  // namespace tessik::test
