// SPDX-License-Identifier: MIT
// Edited files stay valid: the frame CRCs of protected frames and the CRCs
// of the LAME/Info tag follow the new flags, as real decoders and checkers
// see them, and CRCs that were wrong stay exactly as wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

const std::vector<external_tool> DECODERS_AND_CHECKERS = {{"madplay", "madplay"},
                                                          {"ffmpeg", "ffmpeg"},
                                                          {"ffprobe", "ffmpeg"},
                                                          {"mp3check", "mp3check"},
                                                          {"mp3val", "mp3val"}};
const char* const LINUX_CHECKERS = "checks the edited files with Linux decoders and checkers";

// What the decoders and checkers say of a file.
struct verdicts {
  std::string pcm;
  int madplay_crc_failures = 0;
  std::string ffmpeg_errors;
  std::string mp3check;
  std::string mp3val;
  std::string encoder;
};

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

verdicts look_at(const std::string& path) {
  verdicts v;
  const process_result mad = run_process({"madplay", "-o", "raw:-", path});
  v.pcm = mad.out;
  v.madplay_crc_failures = count(mad.err, "CRC check failed");
  const process_result ff =
      run_process({"ffmpeg", "-v", "error", "-err_detect", "crccheck+explode", "-i", path, "-f", "null", "-"});
  v.ffmpeg_errors = ff.err + (ff.status == 0 ? "" : " (exit status " + std::to_string(ff.status) + ")");
  // Its findings quote header words, whose flags the edit changes.
  v.mp3check = std::regex_replace(run_process({"mp3check", "-e", path}).out, std::regex("0x[0-9a-f]{8}"), "0x...");
  v.mp3val = run_process({"mp3val", path}).out;
  v.encoder =
      run_process({"ffprobe", "-v", "error", "-show_entries", "stream_tags=encoder", "-of", "default=nw=1", path}).out;
  return v;
}

// The Info tag's two CRCs, recomputed from the bytes by the reference:
// whether the tag CRC and the music CRC match what is stored. The file
// starts with the frame.
struct info_crcs {
  bool tag_matches;
  bool music_matches;
};
info_crcs check_info_tag(const bytes& f) {
  const reference::byte_view frame = reference::frame_at(f, 0);
  const auto tag = reference::find_info_tag(frame);
  if (!tag) return {false, false};
  return {reference::tag_crc_verifies(frame, *tag), reference::music_crc(f, 0, *tag) == tag->music_crc};
}

struct crc_file {
  std::string name;
  bool info_tag;
};

const std::vector<crc_file> FILES = {
    {"lame_crc.mp3", true},
    {"crc_lame_mpeg1_mono.mp3", true},
    // Frames too short for a tag: LAME writes none.
    {"crc_lame_mpeg2_joint.mp3", false},
    {"crc_lame_mpeg2_mono.mp3", false},
    {"crc_lame_mpeg25_joint.mp3", true},
    {"crc_lame_mpeg25_mono.mp3", false},
    {"crc_twolame_44k_stereo_192.mp2", false},
    {"crc_twolame_44k_joint_64.mp2", false},
    {"crc_twolame_48k_mono_64.mp2", false},
    {"crc_twolame_48k_joint_384.mp2", false},
    {"crc_twolame_32k_stereo_64.mp2", false},
    {"crc_twolame_22k_joint_64.mp2", false},
    {"lame_cbr.mp3", true},
    {"lame_vbr.mp3", true},
    {"ffmpeg_libmp3lame.mp3", true},
    // Parts joined one after another, each with its own tag.
    {"joined_two.mp3", true},
    {"joined_three_crc.mp3", true},
};

const std::vector<std::vector<std::string>> OPTION_SETS = {
    {"-p", "1", "-c", "1", "-o", "0", "-e", "1"},
    {"-c", "1"},
    {"-e", "3", "-o", "0"},
};

std::vector<std::string> tessik_args(const std::vector<std::string>& options, const std::string& file) {
  std::vector<std::string> argv = tessik_command(options);
  argv.push_back(file);
  return argv;
}

TEST(Checksums, DecodersAndCheckersSeeNoNewFault) {
  TESSIK_LINUX_ONLY(LINUX_CHECKERS);
  TESSIK_NEEDS_TOOLS(DECODERS_AND_CHECKERS);
  for (const auto& f : FILES) {
    const bytes original = read_file(fixture(f.name));
    if (f.info_tag) {
      const info_crcs before = check_info_tag(original);
      ASSERT_TRUE(before.tag_matches && before.music_matches) << f.name << ": the fixture's tag must be valid";
    }
    temp_dir dir;
    const std::string path = dir.file("in" + f.name.substr(f.name.size() - 4));
    write_file(path, original);
    const verdicts before = look_at(path);
    ASSERT_GT(before.pcm.size(), 1000u) << f.name;
    for (const auto& options : OPTION_SETS) {
      SCOPED_TRACE(f.name + " with " + options[0] + " " + options[1]);
      write_file(path, original);
      const process_result r = run_process(tessik_args(options, path), dir.path());
      ASSERT_NE(r.out.find(SUCCESS), std::string::npos) << r.out << r.err;
      ASSERT_NE(read_file(path), original);

      const verdicts after = look_at(path);
      EXPECT_EQ(after.madplay_crc_failures, 0);
      EXPECT_TRUE(after.pcm == before.pcm) << "madplay decodes other audio";
      EXPECT_EQ(after.ffmpeg_errors, "");
      EXPECT_EQ(after.mp3check, before.mp3check);
      EXPECT_EQ(after.mp3val, before.mp3val);
      EXPECT_EQ(after.encoder, before.encoder);
      if (f.info_tag) {
        EXPECT_NE(after.encoder, "") << "ffprobe should see the encoder named in the tag";
        const info_crcs tag = check_info_tag(read_file(path));
        EXPECT_TRUE(tag.tag_matches) << "tag CRC";
        EXPECT_TRUE(tag.music_matches) << "music CRC";
      }
    }
  }
}

// What a change must leave in a file joined of parts one after another: the
// given fields stamped into every header of the chain, each protected
// frame's CRC word that matched made that of its new header, then every
// Info tag that matched, from the last back, with its music CRC and tag
// CRC computed afresh over the bytes as they then stand.
bytes joined_after_change(const bytes& original, const flag_values& to) {
  bytes out = original;
  const std::vector<std::size_t> chain = reference::frame_offsets(original, 0);
  for (const std::size_t at : chain) {
    const auto crc_before = reference::frame_crc_matches(reference::frame_at(original, at));
    out[at + 2] = static_cast<std::uint8_t>((out[at + 2] & ~0x01) | to.private_bit);
    out[at + 3] = static_cast<std::uint8_t>((out[at + 3] & ~0x0F) | to.copyright << 3 | to.original << 2 | to.emphasis);
    if (crc_before == true) {
      const reference::byte_view frame = reference::frame_at(out, at);
      const std::uint16_t crc = reference::frame_crc(frame, reference::protected_bits(frame).value());
      out[at + 4] = static_cast<std::uint8_t>(crc >> 8);
      out[at + 5] = static_cast<std::uint8_t>(crc);
    }
  }
  const std::vector<std::size_t> tags = reference::info_tag_frames(original, 0);
  for (auto at = tags.rbegin(); at != tags.rend(); ++at) {
    if (!reference::info_tag_verifies(original, *at)) continue;
    const auto tag = reference::find_info_tag(reference::frame_at(out, *at)).value();
    const std::uint16_t music = reference::music_crc(out, *at, tag).value();
    out[*at + tag.music_crc_at()] = static_cast<std::uint8_t>(music >> 8);
    out[*at + tag.music_crc_at() + 1] = static_cast<std::uint8_t>(music);
    const std::uint16_t tag_crc = reference::crc16_arc(reference::byte_view(out).subspan(*at, tag.tag_crc_at()));
    out[*at + tag.tag_crc_at()] = static_cast<std::uint8_t>(tag_crc >> 8);
    out[*at + tag.tag_crc_at() + 1] = static_cast<std::uint8_t>(tag_crc);
  }
  return out;
}

// Real encoder files joined one after another, their frames as LAME writes
// them (original set, the rest clear): every part's Info tag verifies after
// a change, on either walk.
TEST(Checksums, EveryInfoTagOfAJoinedFileVerifiesAfterAChange) {
  const struct {
    std::vector<std::string> options;
    flag_values to;
  } changes[] = {{{"-c", "1"}, {0, 1, 1, 0}}, {{"-p", "1", "-o", "0", "-e", "1"}, {1, 0, 0, 1}}};
  for (const char* name : {"joined_two.mp3", "joined_three_crc.mp3"}) {
    const bytes original = read_file(fixture(name));
    const std::vector<std::size_t> tags = reference::info_tag_frames(original, 0);
    ASSERT_EQ(tags.size(), std::string(name) == "joined_two.mp3" ? 2u : 3u) << name;
    for (const std::size_t at : tags) ASSERT_TRUE(reference::info_tag_verifies(original, at)) << name << " at " << at;
    for (const auto& change : changes) {
      std::vector<std::string> args = change.options;
      args.push_back("in.mp3");
      const std::string out = change.options[0] == "-c"
                                  ? SET_COPYRIGHT
                                  : editor_block("Private", PRIVATE_VALUES[0], PRIVATE_VALUES[1]) +
                                        editor_block("Original", ORIGINAL_VALUES[1], ORIGINAL_VALUES[0]) +
                                        editor_block("Emphasis", EMPHASIS_VALUES[0], EMPHASIS_VALUES[1]);
      const bytes after = joined_after_change(original, change.to);
      check_tool_case({std::string(name) + " with " + change.options[0], args, original, out + SUCCESS, "",
                       flag_code(change.to), after});
      for (const std::size_t at : tags) EXPECT_TRUE(reference::info_tag_verifies(after, at)) << name << " at " << at;
    }
  }
}

// Frame CRCs that were wrong before the edit change exactly as correct ones
// do, so they stay exactly as wrong; a tag whose CRC is wrong is not touched.
TEST(Checksums, WrongCrcsStayExactlyAsWrong) {
  TESSIK_LINUX_ONLY(LINUX_CHECKERS);
  TESSIK_NEEDS_TOOLS(DECODERS_AND_CHECKERS);
  const bytes pristine = read_file(fixture("lame_crc.mp3"));
  bytes corrupted = pristine;
  // Spoil the CRC word of every other frame, and the tag CRC.
  const std::vector<std::size_t> frames = reference::frame_offsets(pristine, 0);
  ASSERT_GT(frames.size(), 40u);
  for (std::size_t n = 0; n < frames.size(); n += 2) corrupted[frames[n] + 4] ^= 0x5A;
  const auto tag = reference::find_info_tag(reference::frame_at(pristine, 0));
  ASSERT_TRUE(tag);
  const std::size_t tag_crc = tag->tag_crc_at();
  corrupted[tag_crc] ^= 0x01;

  temp_dir dir;
  write_file(dir.file("p.mp3"), pristine);
  write_file(dir.file("c.mp3"), corrupted);
  const int failures_before = look_at(dir.file("c.mp3")).madplay_crc_failures;
  ASSERT_GT(failures_before, 20);
  for (const char* name : {"p.mp3", "c.mp3"}) {
    ASSERT_EQ(run_process(tessik_args({"-p", "1", "-c", "1", "-e", "1"}, name), dir.path()).status, 16 + 8 + 4 + 1);
  }
  const bytes p_after = read_file(dir.file("p.mp3"));
  const bytes c_after = read_file(dir.file("c.mp3"));
  ASSERT_EQ(c_after.size(), corrupted.size());
  for (std::size_t i = 0; i < c_after.size(); ++i) {
    if (i >= tag_crc - 2 && i < tag_crc + 2) {
      EXPECT_EQ(c_after[i], corrupted[i]) << "the Info tag's CRC fields were touched at " << i;
    } else {
      ASSERT_EQ(c_after[i] ^ corrupted[i], p_after[i] ^ pristine[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(look_at(dir.file("c.mp3")).madplay_crc_failures, failures_before);
}

// Layer I frames with a correct CRC, crafted here: MPEG-1, 128 kbit/s,
// 44.1 kHz, with the reference's CRC over header bytes 2-3 and the bit
// allocation, which madplay checks.
bytes layer1_frames(int mode, int mode_extension) {
  const int channels = mode == 3 ? 1 : 2;
  const int bound = mode == 1 ? 4 + 4 * mode_extension : 32;
  const int allocation_bits = 4 * (bound * channels + (32 - bound));
  bytes out;
  for (int n = 0; n < 12; ++n) {
    bytes frame(136, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFE;  // Layer I, protected
    frame[2] = 0x90;
    frame[3] = static_cast<std::uint8_t>(mode << 6 | mode_extension << 4 | 0x04);
    for (int i = 0; i < allocation_bits / 8; ++i)
      frame[6 + i] = static_cast<std::uint8_t>((i * 7 + n) % 3 == 0 ? 0x21 : 0);
    const std::uint16_t crc = reference::frame_crc(frame, reference::protected_bits(frame).value());
    frame[4] = static_cast<std::uint8_t>(crc >> 8);
    frame[5] = static_cast<std::uint8_t>(crc);
    out = out + frame;
  }
  return out;
}

TEST(Checksums, CraftedLayerIFrames) {
  TESSIK_LINUX_ONLY(LINUX_CHECKERS);
  TESSIK_NEEDS_TOOLS(DECODERS_AND_CHECKERS);
  const std::pair<int, int> modes[] = {{0, 0}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {3, 0}};
  for (const auto& [mode, extension] : modes) {
    SCOPED_TRACE("mode " + std::to_string(mode) + ", extension " + std::to_string(extension));
    temp_dir dir;
    const bytes original = layer1_frames(mode, extension);
    write_file(dir.file("in.mp1"), original);
    const verdicts before = look_at(dir.file("in.mp1"));
    ASSERT_EQ(before.madplay_crc_failures, 0);
    ASSERT_EQ(run_process(tessik_args({"-p", "1", "-c", "1", "-e", "2"}, "in.mp1"), dir.path()).status, 30);
    const bytes after = read_file(dir.file("in.mp1"));
    EXPECT_NE(after, original);
    const verdicts now = look_at(dir.file("in.mp1"));
    EXPECT_EQ(now.madplay_crc_failures, 0);
    EXPECT_TRUE(now.pcm == before.pcm);
  }
}

}  // namespace
}  // namespace tessik::test
