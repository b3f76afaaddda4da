// SPDX-License-Identifier: MIT
#include "mpeg/header_word.hpp"

#include "mpeg/header_view.hpp"

#include <gtest/gtest.h>

namespace tessik {
namespace {

constexpr header_word word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return header_word_from_bytes({b0, b1, b2, b3});
}

// The byte order is part of the contract; checking it at compile time keeps
// it from drifting on any host.
static_assert(word(0xFF, 0xFB, 0x90, 0x64) == 0x6490FBFFu);
static_assert(header_word_to_bytes(0x6490FBFFu) == header_bytes{0xFF, 0xFB, 0x90, 0x64});

TEST(HeaderWord, BytesRoundTripForEveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    const header_bytes bytes{b, static_cast<std::uint8_t>(~b), static_cast<std::uint8_t>(b ^ 0x5A), 0x0F};
    EXPECT_EQ(header_word_to_bytes(header_word_from_bytes(bytes)), bytes);
  }
}

TEST(HeaderWord, FrameSync) {
  struct sync_case {
    std::uint8_t b0, b1;
    bool sync;
  };
  const sync_case cases[] = {
      {0xFF, 0xE0, true},  {0xFF, 0xE3, true},  {0xFF, 0xEB, true}, {0xFF, 0xF9, true},
      {0xFF, 0xFB, true},  {0xFF, 0xFF, true},  {0xFF, 0xDF, false}, {0xFF, 0x7F, false},
      {0xFE, 0xFB, false}, {0x7F, 0xFF, false}, {0xFF, 0xC0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_frame_sync(word(c.b0, c.b1, 0x90, 0x64)), c.sync)
        << std::hex << int{c.b0} << ' ' << int{c.b1};
  }
  for (int b1 = 0xE0; b1 <= 0xFF; ++b1) EXPECT_TRUE(has_frame_sync(word(0xFF, static_cast<std::uint8_t>(b1), 0, 0)));
}

TEST(HeaderWord, FlagCodeAndFields) {
  struct flags_case {
    std::uint8_t b2, b3;
    unsigned private_bit, copyright, original, emphasis;
    int code;
  };
  const flags_case cases[] = {
      {0x90, 0x64, 0, 0, 1, 0, 4},  {0x91, 0x0F, 1, 1, 1, 3, 31}, {0x90, 0x00, 0, 0, 0, 0, 0},
      {0x90, 0x0C, 0, 1, 1, 0, 12}, {0x90, 0x02, 0, 0, 0, 2, 2},  {0xFF, 0xF0, 1, 0, 0, 0, 16},
  };
  for (const auto& c : cases) {
    const header_word w = word(0xFF, 0xFB, c.b2, c.b3);
    EXPECT_EQ(field_value(w, PRIVATE_MASK), c.private_bit);
    EXPECT_EQ(field_value(w, COPYRIGHT_MASK), c.copyright);
    EXPECT_EQ(field_value(w, ORIGINAL_MASK), c.original);
    EXPECT_EQ(field_value(w, EMPHASIS_MASK), c.emphasis);
    EXPECT_EQ(flag_code(w), c.code);
  }
}

TEST(HeaderWord, SettingAndCopyingTouchOnlyTheField) {
  const header_word base = word(0xFF, 0xFB, 0x90, 0x64);
  EXPECT_EQ(header_word_to_bytes(with_field_value(base, PRIVATE_MASK, 1)), (header_bytes{0xFF, 0xFB, 0x91, 0x64}));
  EXPECT_EQ(header_word_to_bytes(with_field_value(base, EMPHASIS_MASK, 3)), (header_bytes{0xFF, 0xFB, 0x90, 0x67}));
  EXPECT_EQ(with_field_value(with_field_value(base, EMPHASIS_MASK, 3), EMPHASIS_MASK, 0), base);
  EXPECT_EQ(field_value(with_field_value(word(0xFF, 0xFB, 0x90, 0x67), EMPHASIS_MASK, 1), EMPHASIS_MASK), 1u);

  // The target keeps its own original bit though the source's is clear.
  const header_word copied = copy_field(base, word(0xFF, 0xFB, 0x90, 0x08), COPYRIGHT_MASK);
  EXPECT_EQ(header_word_to_bytes(copied), (header_bytes{0xFF, 0xFB, 0x90, 0x6C}));
}

TEST(HeaderView, EveryFieldInItsPlace) {
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo with mode extension
  // 2, original; then the same bits all flipped but for frame sync.
  const header_view a = header_view::of(word(0xFF, 0xFB, 0x90, 0x64));
  EXPECT_EQ(a.version, mpeg_version::mpeg1);
  EXPECT_EQ(a.layer, mpeg_layer::layer3);
  EXPECT_FALSE(a.crc);
  EXPECT_EQ(a.bitrate_index, 9);
  EXPECT_EQ(a.sampling_index, 0);
  EXPECT_FALSE(a.padding || a.private_bit || a.copyright);
  EXPECT_EQ(a.mode, channel_mode::joint_stereo);
  EXPECT_EQ(a.mode_extension, 2);
  EXPECT_TRUE(a.original);
  EXPECT_EQ(a.emphasis, 0);
  EXPECT_EQ(a.stereo_bound(32), 12);

  const header_view b = header_view::of(word(0xFF, 0xE4, 0x6F, 0x9B));
  EXPECT_EQ(b.version, mpeg_version::mpeg25);
  EXPECT_EQ(b.layer, mpeg_layer::layer2);
  EXPECT_TRUE(b.crc);
  EXPECT_EQ(b.bitrate_index, 6);
  EXPECT_EQ(b.sampling_index, 3);
  EXPECT_TRUE(b.padding && b.private_bit && b.copyright);
  EXPECT_EQ(b.mode, channel_mode::dual_channel);
  EXPECT_EQ(b.mode_extension, 1);
  EXPECT_FALSE(b.original);
  EXPECT_EQ(b.emphasis, 3);
  EXPECT_EQ(b.stereo_bound(32), 32);
  EXPECT_EQ(header_view::of(word(0xFF, 0xEB, 0, 0xC0)).version, mpeg_version::reserved);
  EXPECT_EQ(header_view::of(word(0xFF, 0xF9, 0, 0xC0)).layer, mpeg_layer::reserved);
  EXPECT_EQ(header_view::of(word(0xFF, 0xF9, 0, 0xC0)).channels(), 1);
}

}  // namespace
}  // namespace tessik
