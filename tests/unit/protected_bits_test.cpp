// SPDX-License-Identifier: MIT
// What the frame CRC covers, checked against the CRCs that real encoders
// stored in every frame of the fixtures.
#include "mpeg/protected_bits.hpp"

#include <gtest/gtest.h>

#include "mpeg/crc16.hpp"
#include "mpeg/frame_length.hpp"
#include "support/files.hpp"

namespace tessik::test {
namespace {

std::uint16_t direct_frame_crc(const bytes& f, std::size_t frame, std::uint32_t bits) {
  std::uint16_t crc = 0xFFFF;
  crc = crc16::mpeg_update(crc, f[frame + 2], 8);
  crc = crc16::mpeg_update(crc, f[frame + 3], 8);
  for (std::uint32_t i = 0; i < bits; ++i) crc = crc16::mpeg_update(crc, f[frame + 6 + i / 8] >> (7 - i % 8), 1);
  return crc;
}

TEST(ProtectedBits, EveryStoredCrcOfRealEncodersMatches) {
  for (const char* name : {"lame_crc.mp3", "crc_lame_mpeg1_mono.mp3", "crc_lame_mpeg2_joint.mp3",
                           "crc_lame_mpeg2_mono.mp3", "crc_lame_mpeg25_joint.mp3", "crc_lame_mpeg25_mono.mp3",
                           "crc_twolame_44k_stereo_192.mp2", "crc_twolame_44k_joint_64.mp2",
                           "crc_twolame_48k_mono_64.mp2", "crc_twolame_48k_joint_384.mp2",
                           "crc_twolame_32k_stereo_64.mp2", "crc_twolame_22k_joint_64.mp2"}) {
    SCOPED_TRACE(name);
    const bytes f = read_file(fixture(name));
    int frames = 0;
    for (std::size_t at = 0; at + 6 <= f.size();) {
      const header_word w = header_word_from_bytes({f[at], f[at + 1], f[at + 2], f[at + 3]});
      const std::int32_t length = frame_length(w);
      ASSERT_TRUE(has_frame_sync(w) && length > 0 && has_crc(w)) << "at " << at;
      const auto bits = crc_protected_bits(header_view::of(w), &f[at + 6], std::min<std::size_t>(length - 6, f.size() - at - 6));
      ASSERT_TRUE(bits.has_value()) << "at " << at;
      EXPECT_EQ(direct_frame_crc(f, at, *bits), f[at + 4] << 8 | f[at + 5]) << "at " << at;
      at += static_cast<std::size_t>(length);
      ++frames;
    }
    EXPECT_GT(frames, 5);
  }
}

TEST(ProtectedBits, UnknownWhereTheLayoutIsNot) {
  const std::uint8_t allocations[MAX_PROTECTED_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF};
  struct unknown_case {
    header_bytes header;
    std::size_t available;
    const char* what;
  };
  const unknown_case cases[] = {
      {{0xFF, 0xE4, 0x80, 0x00}, 48, "MPEG 2.5 Layer II"},
      {{0xFF, 0xE6, 0x80, 0x00}, 48, "MPEG 2.5 Layer I"},
      {{0xFF, 0xEA, 0x80, 0x00}, 48, "reserved version"},
      {{0xFF, 0xF8, 0x80, 0x00}, 48, "reserved layer"},
      {{0xFF, 0xFC, 0x04, 0x00}, 48, "Layer II, free format"},
      {{0xFF, 0xFC, 0x80, 0x00}, 3, "Layer II, allocations past the frame"},
      {{0xFF, 0xFA, 0x90, 0x00}, 31, "Layer III side information past the frame"},
      {{0xFF, 0xFE, 0x90, 0x00}, 31, "Layer I allocations past the frame"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(crc_protected_bits(header_view::of(header_word_from_bytes(c.header)), allocations, c.available)) << c.what;
  }
  struct known_case {
    header_bytes header;
    std::uint32_t bits;
    const char* what;
  };
  const known_case known[] = {
      {{0xFF, 0xFA, 0x90, 0x00}, 256, "MPEG-1 Layer III stereo"},
      {{0xFF, 0xFA, 0x90, 0xC0}, 136, "MPEG-1 Layer III mono"},
      {{0xFF, 0xF2, 0x90, 0x40}, 136, "MPEG-2 Layer III joint"},
      {{0xFF, 0xE2, 0x90, 0xC0}, 72, "MPEG 2.5 Layer III mono"},
      {{0xFF, 0xFE, 0x90, 0x00}, 256, "Layer I stereo"},
      {{0xFF, 0xFE, 0x90, 0xC0}, 128, "Layer I mono"},
      {{0xFF, 0xFE, 0x90, 0x60}, 4 * (12 * 2 + 20), "Layer I joint, bound 12"},
  };
  for (const auto& c : known) {
    EXPECT_EQ(crc_protected_bits(header_view::of(header_word_from_bytes(c.header)), allocations, 48), c.bits) << c.what;
  }
}

}  // namespace
}  // namespace tessik::test
