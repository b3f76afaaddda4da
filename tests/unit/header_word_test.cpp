// SPDX-License-Identifier: MIT
#include "mpeg/header_word.hpp"

#include "mpeg/header_view.hpp"

#include <gtest/gtest.h>

#include "support/reference.hpp"

namespace tessik {
namespace {

// Packs b0 into the lowest eight bits and b3 into the highest. It is constexpr so that the
// assertions below can call it during compilation.
constexpr header_word word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  return header_word_from_bytes({b0, b1, b2, b3});
}

// The byte order is part of the contract; checking it at compile time keeps
// it from drifting on any host.
static_assert(word(0xFF, 0xFB, 0x90, 0x64) == 0x6490FBFFu);
// The way back is pinned separately, because a round trip would still pass if both directions
// swapped bytes alike.
static_assert(header_word_to_bytes(0x6490FBFFu) == header_bytes{0xFF, 0xFB, 0x90, 0x64});

TEST(HeaderWord, BytesRoundTripForEveryByteValue) {
  for (int v = 0; v < 256; ++v) {
    const auto b = static_cast<std::uint8_t>(v);
    // The first three bytes differ from one another for every b and each runs through all 256
    // values; b = 0 gives 00 FF 5A 0F.
    const header_bytes bytes{b, static_cast<std::uint8_t>(~b), static_cast<std::uint8_t>(b ^ 0x5A), 0x0F};
    EXPECT_EQ(header_word_to_bytes(header_word_from_bytes(bytes)), bytes);
  }
}

TEST(HeaderWord, FrameSync) {
  struct sync_case {
    std::uint8_t b0, b1;
    bool sync;
  };
  // Sync needs all eight bits of the first byte and the top three of the second. 0xEB and 0xF9
  // carry a reserved version and a reserved layer and still count as sync, while 0xDF, 0x7F and
  // 0xC0 each lack at least one of the three bits.
  const sync_case cases[] = {
      {0xFF, 0xE0, true},  {0xFF, 0xE3, true},  {0xFF, 0xEB, true},  {0xFF, 0xF9, true},
      {0xFF, 0xFB, true},  {0xFF, 0xFF, true},  {0xFF, 0xDF, false}, {0xFF, 0x7F, false},
      {0xFE, 0xFB, false}, {0x7F, 0xFF, false}, {0xFF, 0xC0, false},
  };
  for (const auto& c : cases) {
    // The braces turn the bytes into int, which the stream prints as numbers rather than
    // characters.
    EXPECT_EQ(has_frame_sync(word(c.b0, c.b1, 0x90, 0x64)), c.sync) << std::hex << int{c.b0} << ' ' << int{c.b1};
  }
  // The lower five bits of the second byte have no say, nor do the last two bytes, here zero.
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
    // Field values come shifted down to bit 0: the private bit sits at bit 16 of the word, yet
    // reads as 1.
    EXPECT_EQ(field_value(w, PRIVATE_MASK), c.private_bit);
    EXPECT_EQ(field_value(w, COPYRIGHT_MASK), c.copyright);
    EXPECT_EQ(field_value(w, ORIGINAL_MASK), c.original);
    EXPECT_EQ(field_value(w, EMPHASIS_MASK), c.emphasis);
    EXPECT_EQ(flag_code(w), c.code);
  }
}

TEST(HeaderWord, SettingTouchesOnlyTheField) {
  const header_word base = word(0xFF, 0xFB, 0x90, 0x64);
  EXPECT_EQ(header_word_to_bytes(with_field_value(base, PRIVATE_MASK, 1)), (header_bytes{0xFF, 0xFB, 0x91, 0x64}));
  EXPECT_EQ(header_word_to_bytes(with_field_value(base, EMPHASIS_MASK, 3)), (header_bytes{0xFF, 0xFB, 0x90, 0x67}));
  EXPECT_EQ(with_field_value(with_field_value(base, EMPHASIS_MASK, 3), EMPHASIS_MASK, 0), base);
  // Going from 3 to 1 proves that the old bits are cleared first; merely OR-ing the new value in
  // would leave 3.
  EXPECT_EQ(field_value(with_field_value(word(0xFF, 0xFB, 0x90, 0x67), EMPHASIS_MASK, 1), EMPHASIS_MASK), 1u);
}

TEST(HeaderView, EveryFieldInItsPlace) {
  struct expected {
    header_word w;
    mpeg_version version;
    mpeg_layer layer;
    // True when the header's protection bit is 0, so 0xFB gives false and 0xE4 gives true.
    bool crc;
    int bitrate_index, sampling_index;
    bool padding, private_bit, copyright;
    channel_mode mode;
    int mode_extension;
    bool original;
    // Joint stereo with mode extension 2 gives (2 + 1) * 4 = 12. Dual channel ignores its
    // extension of 1 and gives back the 32 passed in.
    int emphasis, stereo_bound_of_32;
  };
  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo with mode extension
  // 2, original; then the same bits all flipped but for frame sync.
  const expected cases[] = {
      {word(0xFF, 0xFB, 0x90, 0x64), mpeg_version::mpeg1, mpeg_layer::layer3, false, 9, 0, false, false, false,
       channel_mode::joint_stereo, 2, true, 0, 12},
      {word(0xFF, 0xE4, 0x6F, 0x9B), mpeg_version::mpeg25, mpeg_layer::layer2, true, 6, 3, true, true, true,
       channel_mode::dual_channel, 1, false, 3, 32},
  };
  for (const expected& e : cases) {
    SCOPED_TRACE(e.w);
    const header_view v = header_view::of(e.w);
    EXPECT_EQ(v.version, e.version);
    EXPECT_EQ(v.layer, e.layer);
    EXPECT_EQ(v.crc, e.crc);
    EXPECT_EQ(v.bitrate_index, e.bitrate_index);
    EXPECT_EQ(v.sampling_index, e.sampling_index);
    EXPECT_EQ(v.padding, e.padding);
    EXPECT_EQ(v.private_bit, e.private_bit);
    EXPECT_EQ(v.copyright, e.copyright);
    EXPECT_EQ(v.mode, e.mode);
    EXPECT_EQ(v.mode_extension, e.mode_extension);
    EXPECT_EQ(v.original, e.original);
    EXPECT_EQ(v.emphasis, e.emphasis);
    EXPECT_EQ(v.stereo_bound(32), e.stereo_bound_of_32);
  }
  // Version bits 01 and layer bits 00 are the reserved patterns, and mode bits 11, from 0xC0, mean
  // a single channel.
  EXPECT_EQ(header_view::of(word(0xFF, 0xEB, 0, 0xC0)).version, mpeg_version::reserved);
  EXPECT_EQ(header_view::of(word(0xFF, 0xF9, 0, 0xC0)).layer, mpeg_layer::reserved);
  EXPECT_EQ(header_view::of(word(0xFF, 0xF9, 0, 0xC0)).channels(), 1);
}

// Every field of every header with frame sync in its place, and the flag
// code, as the tests' reference reads them from the bytes.
TEST(HeaderView, EveryHeaderAgreesWithTheReference) {
  // 32 second bytes times 65536 endings make 2097152 headers, which is every word with frame sync.
  for (std::uint32_t b1 = 0xE0; b1 <= 0xFF; ++b1) {
    for (std::uint32_t low = 0; low < 0x10000; ++low) {
      const header_bytes bytes = {0xFF, static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(low >> 8),
                                  static_cast<std::uint8_t>(low)};
      const header_word w = header_word_from_bytes(bytes);
      const test::reference::header_fields r = test::reference::fields_of(bytes);
      const header_view v = header_view::of(w);
      // Version and mode are compared by enumerator value, so renumbering those enums breaks this
      // test. The reference gives 0 for a reserved layer and otherwise 4 minus the enumerator's
      // value.
      const bool same =
          has_frame_sync(w) && test::reference::has_sync(bytes) && static_cast<int>(v.version) == r.version &&
          (v.layer == mpeg_layer::reserved ? 0 : 4 - static_cast<int>(v.layer)) == r.layer && v.crc == r.crc_word &&
          has_crc(w) == r.crc_word && v.bitrate_index == r.bitrate_index && v.sampling_index == r.sampling_index &&
          v.padding == r.padding && v.private_bit == (r.private_bit != 0) && static_cast<int>(v.mode) == r.mode &&
          v.mode_extension == r.mode_extension && v.copyright == (r.copyright != 0) &&
          v.original == (r.original != 0) && v.emphasis == r.emphasis && flag_code(w) == test::reference::flag_code(r);
      // Stops at the first mismatch and prints the word in hex, with the header's first byte as
      // the last two digits.
      ASSERT_TRUE(same) << std::hex << w;
    }
  }
}

}  // namespace
}  // namespace tessik
