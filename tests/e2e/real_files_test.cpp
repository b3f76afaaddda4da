// SPDX-License-Identifier: MIT
// Files made by real encoders, a real tagger and a real muxer (see
// tests/data/make_fixtures.sh), checked with real decoders and readers: the
// audio decodes to the same PCM after an edit, only flag bits of frame
// headers and the checksums that cover them change, every frame carries the
// new flags, and the readers see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

struct real_file {
  std::string name;
  std::uint64_t first_frame;  // where the first frame (often an Info frame) stands
  std::string locator_out;    // what the locator prints on standard output
  flag_values before;
  bool layer3;  // the reader mp3info knows Layer III only
  // Where the music CRC and tag CRC of the first frame's LAME/Info tag stand
  // (4 bytes), counted from the file's start; 0 for no tag.
  std::uint64_t info_crcs;
};

const std::string ID3_TAG = id3v2_lines(1548);
const std::string WAVE_FACT = RIFF_WAVE + MPEG_AUDIO + FACT_CHUNK;

const std::vector<real_file> FILES = {
    // The tag's fields follow the side information (32 bytes for MPEG-1
    // stereo, 17 for MPEG 2.5 stereo, 9 for MPEG-2 mono) and 120 bytes of
    // Info fields; the two CRCs are bytes 32 to 35 of the encoder extension.
    {"lame_cbr.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 32 + 120 + 32},
    {"lame_vbr.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 32 + 120 + 32},
    {"lame_crc.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 32 + 120 + 32},
    {"lame_flags.mp3", 0, "", {0, 1, 0, 1}, true, 4 + 32 + 120 + 32},
    {"lame_mpeg2.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 9 + 120 + 32},
    {"lame_mpeg25.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 17 + 120 + 32},
    {"twolame_layer2.mp2", 0, "", {0, 0, 1, 0}, false, 0},
    {"id3v2_tagged.mp3", 1548, ID3_TAG, {0, 0, 1, 0}, true, 1548 + 4 + 32 + 120 + 32},
    {"id3v1_trailing.mp3", 0, "", {0, 0, 1, 0}, true, 4 + 32 + 120 + 32},
    {"ffmpeg_wave_fact.wav", 70, WAVE_FACT, {0, 0, 1, 0}, true, 0},
};

const std::vector<external_tool> READERS = {{"mpg123", "mpg123"}, {"ffprobe", "ffmpeg"}, {"mp3info", "mp3info"}};

std::vector<std::string> options_for(const flag_values& f, const std::string& file) {
  return tessik_command({"-p", std::to_string(f.private_bit), "-c", std::to_string(f.copyright), "-o",
                         std::to_string(f.original), "-e", std::to_string(f.emphasis), file});
}

// Every frame header as an independent demuxer finds it, plus the first
// frame, which it passes over when it is an Info frame.
std::set<std::uint64_t> frame_offsets(const std::string& path, std::uint64_t first_frame) {
  const process_result r =
      run_process({"ffprobe", "-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", path});
  std::set<std::uint64_t> offsets{first_frame};
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) offsets.insert(std::stoull(line));
  }
  return offsets;
}

std::string decode(const std::string& path) {
  const process_result r = run_process({"mpg123", "-q", "-s", path});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(RealFiles, ShowMode) {
  for (const auto& f : FILES) {
    check_tool_case({f.name,
                     {"in.mp3"},
                     read_file(fixture(f.name)),
                     f.locator_out + flag_report(f.before),
                     "",
                     flag_code(f.before),
                     {}});
  }
}

// Only these bytes may change: the flag bits of a frame header, the CRC
// word of a protected frame, and the CRC fields of the Info tag.
bool may_change(std::size_t i, std::uint8_t diff, const std::set<std::uint64_t>& headers, const bytes& file,
                std::uint64_t info_crcs) {
  if (headers.count(i - 2) && (diff & ~0x01) == 0) return true;
  if (headers.count(i - 3) && (diff & ~0x0F) == 0) return true;
  for (const std::uint64_t back : {4u, 5u}) {
    if (i >= back && headers.count(i - back) && (file[i - back + 1] & 0x01) == 0) return true;
  }
  return info_crcs != 0 && i >= info_crcs && i < info_crcs + 4;
}

TEST(RealFiles, ChangeModeStampsEveryFrameAndNothingElse) {
  TESSIK_LINUX_ONLY("checks the edited files with Linux decoders and readers");
  TESSIK_NEEDS_TOOLS(READERS);
  const flag_values stamped = {1, 1, 0, 1};
  for (const auto& f : FILES) {
    SCOPED_TRACE(f.name);
    temp_dir dir;
    const std::string path = dir.file("in.mp3");
    const bytes original = read_file(fixture(f.name));
    write_file(path, original);
    const std::string pcm_before = decode(path);
    ASSERT_GT(pcm_before.size(), 10000u);

    const process_result r = run_process(options_for(stamped, "in.mp3"), dir.path());
    EXPECT_EQ(r.out, f.locator_out + editor_blocks(f.before, stamped) + SUCCESS);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, flag_code(stamped));

    const bytes after = read_file(path);
    ASSERT_EQ(after.size(), original.size());
    const auto headers = frame_offsets(path, f.first_frame);
    ASSERT_GT(headers.size(), 20u);
    for (const std::uint64_t h : headers) {
      EXPECT_EQ(after[h + 2] & 0x01, 0x01) << "private bit of the frame at " << h;
      EXPECT_EQ(after[h + 3] & 0x0F, 0x09) << "copyright, original, emphasis of the frame at " << h;
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (after[i] == original[i]) continue;
      EXPECT_TRUE(may_change(i, static_cast<std::uint8_t>(after[i] ^ original[i]), headers, original, f.info_crcs))
          << "byte " << i << " changed outside the flags and checksums";
    }

    EXPECT_TRUE(decode(path) == pcm_before) << "the decoded audio differs";
    const process_result info = run_process({"mpg123", "-vvv", "-t", path});
    EXPECT_NE(info.err.find(std::string("copyright: Yes, original: No, CRC: ") +
                            (f.name == "lame_crc.mp3" ? "Yes" : "No") + ", emphasis: 1."),
              std::string::npos)
        << info.err;
    if (f.layer3) {
      EXPECT_EQ(run_process({"mp3info", "-p", "%C %O %e", path}).out, "Yes No 50/15 microsecs");
    }

    // Setting the first frame's flags again gives back the original bytes.
    const process_result back = run_process(options_for(f.before, "in.mp3"), dir.path());
    EXPECT_EQ(back.status, flag_code(f.before));
    EXPECT_TRUE(read_file(path) == original) << "the file did not come back to its original bytes";
  }
}

// A long real stream, CBR and VBR, whose walk crosses a hundred windows of
// the file and more: frame by frame, as the reference finds the frames,
// every header carries the new flags and every other bit it had, and no
// other byte changes but the Info tag's CRC fields, whose CRCs verify.
TEST(RealFiles, LongStreamsFrameByFrame) {
  const flag_values before = {0, 0, 1, 0};
  const flag_values stamped = {1, 1, 0, 1};
  for (const char* name : {"lame_cbr.mp3", "lame_vbr.mp3"}) {
    SCOPED_TRACE(name);
    const bytes original = long_stream(read_file(fixture(name)), 8u << 20);
    const std::vector<std::size_t> frames = reference::frame_offsets(original, 0);
    ASSERT_EQ(frames.back() + reference::frame_at(original, frames.back()).size(), original.size())
        << "the frames must fill the stream";
    ASSERT_TRUE(reference::info_tag_verifies(original, 0));
    const auto tag = reference::find_info_tag(reference::frame_at(original, 0));

    temp_dir dir;
    write_file(dir.file("in.mp3"), original);
    const process_result r = run_process(options_for(stamped, "in.mp3"), dir.path());
    EXPECT_EQ(r.out, editor_blocks(before, stamped) + SUCCESS);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, flag_code(stamped));
    const bytes after = read_file(dir.file("in.mp3"));
    ASSERT_EQ(after.size(), original.size());

    // Private set in byte 2; copyright set, original clear, emphasis 1 in byte 3.
    bytes expected = original;
    for (const std::size_t at : frames) {
      expected[at + 2] = static_cast<std::uint8_t>(expected[at + 2] | 0x01);
      expected[at + 3] = static_cast<std::uint8_t>((expected[at + 3] & ~0x0F) | 0x09);
    }
    std::copy(after.begin() + static_cast<std::ptrdiff_t>(tag->music_crc_at()),
              after.begin() + static_cast<std::ptrdiff_t>(tag->end()),
              expected.begin() + static_cast<std::ptrdiff_t>(tag->music_crc_at()));
    const auto [differs, _] = std::mismatch(after.begin(), after.end(), expected.begin());
    if (differs != after.end()) {
      const auto offset = static_cast<std::size_t>(differs - after.begin());
      const auto frame = std::upper_bound(frames.begin(), frames.end(), offset) - 1;
      ADD_FAILURE() << "byte " << offset << ", " << offset - *frame << " into frame " << frame - frames.begin()
                    << " of " << frames.size() << ", is not as stamped";
    }
    EXPECT_TRUE(reference::info_tag_verifies(after, 0)) << "the Info tag's CRCs";
  }
}

TEST(RealFiles, WaveWithListChunkIsRefused) {
  const bytes wav = read_file(fixture("ffmpeg_wave_list.wav"));
  for (const auto& args : {std::vector<std::string>{"in.mp3"}, std::vector<std::string>{"-c", "1", "in.mp3"}}) {
    check_tool_case({"ffmpeg WAVE with LIST", args, wav, WAVE_FACT, UNKNOWN_WAVE_CHUNK, -7, {}});
  }
}

}  // namespace
}  // namespace tessik::test
