// SPDX-License-Identifier: MIT
// The tests' reference itself, on what real encoders wrote: its frame
// lengths chain every fixture's frames to the end of its MPEG data, its
// frame CRCs match every CRC word that LAME and twolame stored, and its
// Info tag reading verifies every tag that LAME and ffmpeg wrote. Layer I,
// which no fixture holds, is checked by madplay in the end-to-end tests.
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <string_view>

#include "support/files.hpp"

namespace tessik::test {
namespace {

reference::byte_view text(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

TEST(Reference, CrcCheckValues) {
  EXPECT_EQ(reference::crc16_arc(text("123456789")), 0xBB3D);                // CRC-16/ARC
  EXPECT_EQ(reference::crc16_msb_first(0xFFFF, text("123456789")), 0xAEE7);  // CRC-16/CMS
  EXPECT_EQ(reference::crc16_msb_first(0, text("123456789")), 0xFEE8);       // CRC-16/UMTS
  // Over whole bytes the frame CRC is the CMS one of header bytes 2-3 and what follows the CRC word.
  const bytes frame = {0xFF, 0xFA, '1', '2', 0x00, 0x00, '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(reference::frame_crc(frame, 7 * 8), 0xAEE7);
}

// Lengths that no fixture shows.
TEST(Reference, FrameLengthsOfLayersAndVersionsWithoutAFixture) {
  struct length_case {
    bytes header;
    std::optional<std::size_t> length;
    const char* what;
  };
  const length_case cases[] = {
      {{0xFF, 0xFF, 0x14, 0x00}, 32, "MPEG-1 Layer I 32k 48k: 8 slots of 4 bytes"},
      {{0xFF, 0xFF, 0x16, 0x00}, 36, "MPEG-1 Layer I padded: one slot more"},
      {{0xFF, 0xF7, 0xEA, 0x00}, 772, "MPEG-2 Layer I 256k 16k padded"},
      {{0xFF, 0xF5, 0x80, 0x00}, 417, "MPEG-2 Layer II 64k 22.05k: 1152 samples"},
      {{0xFF, 0xF3, 0x14, 0x00}, 24, "MPEG-2 Layer III 8k 24k: 576 samples"},
      {{0xFF, 0xE3, 0xE2, 0x00}, 1045, "MPEG 2.5 Layer III 160k 11.025k padded"},
      {{0xFF, 0xE7, 0x18, 0x00}, 72, "MPEG 2.5 Layer I code, measured as its Layer III"},
      {{0xFF, 0xE1, 0x18, 0x00}, 72, "MPEG 2.5 reserved layer code, the same"},
      {{0xFF, 0xEB, 0x18, 0x00}, 72, "reserved version code, measured as MPEG 2.5"},
      {{0xFF, 0xFB, 0x00, 0x00}, std::nullopt, "free format"},
      {{0xFF, 0xFB, 0xF0, 0x00}, std::nullopt, "bitrate index 15"},
      {{0xFF, 0xFB, 0x9C, 0x00}, std::nullopt, "sampling-rate index 3"},
      {{0xFF, 0xF9, 0x90, 0x00}, std::nullopt, "MPEG-1 reserved layer"},
      {{0xFF, 0xF1, 0x90, 0x00}, std::nullopt, "MPEG-2 reserved layer"},
  };
  for (const auto& c : cases) EXPECT_EQ(reference::frame_length(c.header), c.length) << c.what;
}

TEST(Reference, EveryFixtureChainsItsFramesAndVerifiesItsCrcs) {
  struct fixture_case {
    const char* name;
    std::size_t first;
    std::size_t frames_end;  // where the last whole frame ends
    bool all_protected;
    std::size_t tag_at;  // where "Xing" or "Info" stands in the first frame; 0 for none
  };
  const fixture_case cases[] = {
      {"lame_cbr.mp3", 0, 25076, false, 4 + 32},
      {"lame_vbr.mp3", 0, 12332, false, 4 + 32},
      // The CRC word does not move the tag.
      {"lame_crc.mp3", 0, 25076, true, 4 + 32},
      {"lame_flags.mp3", 0, 19008, false, 4 + 32},
      {"lame_mpeg2.mp3", 0, 12746, false, 4 + 9},
      {"lame_mpeg25.mp3", 0, 6686, false, 4 + 17},
      {"ffmpeg_libmp3lame.mp3", 0, 6896, false, 4 + 32},
      {"id3v2_tagged.mp3", 1548, 26624, false, 4 + 32},
      {"id3v1_trailing.mp3", 0, 25204 - 128, false, 4 + 32},
      {"crc_lame_mpeg1_mono.mp3", 0, 4596, true, 4 + 17},
      {"crc_lame_mpeg2_joint.mp3", 0, 3448, true, 0},
      {"crc_lame_mpeg2_mono.mp3", 0, 2304, true, 0},
      {"crc_lame_mpeg25_joint.mp3", 0, 2715, true, 4 + 17},
      {"crc_lame_mpeg25_mono.mp3", 0, 1296, true, 0},
      // Layer II, choosing each of the allocation tables.
      {"twolame_layer2.mp2", 0, 36308, false, 0},
      {"crc_twolame_48k_mono_64.mp2", 0, 4032, true, 0},      // B.2a
      {"crc_twolame_48k_joint_384.mp2", 0, 24192, true, 0},   // B.2a, joint stereo bound
      {"crc_twolame_44k_stereo_192.mp2", 0, 12520, true, 0},  // B.2b
      {"crc_twolame_44k_joint_64.mp2", 0, 4160, true, 0},     // B.2c
      {"crc_twolame_32k_stereo_64.mp2", 0, 4032, true, 0},    // B.2d
      {"crc_twolame_22k_joint_64.mp2", 0, 4170, true, 0},     // the lower sampling rates
      // ffmpeg's copy into WAVE leaves the Info frame out; a pad byte ends the chunk.
      {"ffmpeg_wave_fact.wav", 70, 24730 - 1, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes f = read_file(fixture(c.name));
    const std::vector<std::size_t> offsets = reference::frame_offsets(f, c.first);
    ASSERT_GT(offsets.size(), 5u);
    EXPECT_EQ(offsets.back() + reference::frame_length(reference::frame_at(f, offsets.back())).value_or(0),
              c.frames_end);
    int checked = 0;
    for (const std::size_t at : offsets) {
      const reference::byte_view frame = reference::frame_at(f, at);
      const std::optional<bool> matches = reference::frame_crc_matches(frame);
      EXPECT_EQ(matches.has_value(), c.all_protected) << "frame at " << at;
      if (!matches) continue;
      EXPECT_TRUE(*matches) << "frame at " << at;
      // One flipped bit that the CRC covers, the last one, is seen.
      bytes spoiled(frame.begin(), frame.end());
      const std::size_t last_bit = *reference::protected_bits(frame) - 1;
      spoiled[6 + last_bit / 8] ^= static_cast<std::uint8_t>(0x80 >> (last_bit % 8));
      EXPECT_EQ(reference::frame_crc_matches(spoiled), false) << "frame at " << at;
      ++checked;
    }
    if (c.all_protected) {
      EXPECT_EQ(checked, static_cast<int>(offsets.size()));
    }

    const auto tag = reference::find_info_tag(reference::frame_at(f, c.first));
    ASSERT_EQ(tag.has_value(), c.tag_at != 0);
    if (!tag) continue;
    EXPECT_EQ(tag->at, c.tag_at);
    EXPECT_EQ(tag->extension, tag->at + 8 + 4 + 4 + 100 + 4) << "the encoders write every optional field";
    EXPECT_EQ(c.first + tag->music_length, c.frames_end) << "the music length counts the Info frame";
    EXPECT_TRUE(reference::tag_crc_verifies(reference::frame_at(f, c.first), *tag));
    EXPECT_EQ(reference::music_crc(f, c.first, *tag), tag->music_crc);
    EXPECT_TRUE(reference::info_tag_verifies(f, c.first));
  }
}

}  // namespace
}  // namespace tessik::test
