// SPDX-License-Identifier: MIT
#include "mpeg/frame_length.hpp"

#include <gtest/gtest.h>

#include "support/reference.hpp"

namespace tessik {
namespace {

// Checks the length worked out from a four-byte header in widening steps: one header at compile
// time, a table with literal lengths, then each header that has frame sync against the tests'
// reference. The literals do not come from the reference, so an error shared by both sides would
// still show in the table. Headers enter as words with byte 0 in the low eight bits, through
// header_word_from_bytes or shifts that build the same layout. The last test keeps apart two
// reasons for a header to have no length.
static_assert(frame_length(header_word_from_bytes({0xFF, 0xFB, 0x90, 0x64})) == 417);

TEST(FrameLength, TableOfHeaders) {
  struct length_case {
    header_bytes bytes;
    std::int32_t length;
    const char* what;
  };
  const length_case cases[] = {
      {{0xFF, 0xFB, 0x90, 0x64}, 417, "MPEG-1 L3 128k 44.1k"},
      {{0xFF, 0xFB, 0x92, 0x64}, 418, "padding"},
      {{0xFF, 0xFB, 0x91, 0x6B}, 417, "flags take no part"},
      {{0xFF, 0xFA, 0x90, 0x64}, 417, "protection takes no part"},
      {{0xFF, 0xFB, 0x90, 0xC4}, 417, "mode takes no part"},
      {{0xFF, 0xFB, 0xE0, 0x00}, 1044, "MPEG-1 L3 320k 44.1k"},
      {{0xFF, 0xFB, 0xE2, 0x00}, 1045, "MPEG-1 L3 320k 44.1k padded"},
      {{0xFF, 0xFB, 0x18, 0x00}, 144, "MPEG-1 L3 32k 32k"},
      {{0xFF, 0xFD, 0xE4, 0x00}, 1152, "MPEG-1 L2 384k 48k"},
      {{0xFF, 0xFF, 0x14, 0x00}, 32, "MPEG-1 L1 32k 48k"},
      {{0xFF, 0xFF, 0x16, 0x00}, 36, "MPEG-1 L1 padded: a 4-byte slot"},
      {{0xFF, 0xFF, 0xE8, 0x00}, 672, "MPEG-1 L1 448k 32k"},
      {{0xFF, 0xF5, 0x80, 0x00}, 417, "MPEG-2 L2 64k 22.05k"},
      {{0xFF, 0xF3, 0x80, 0x00}, 208, "MPEG-2 L3 64k 22.05k"},
      {{0xFF, 0xF3, 0x14, 0x00}, 24, "MPEG-2 L3 8k 24k: the shortest frame"},
      {{0xFF, 0xF7, 0xEA, 0x00}, 772, "MPEG-2 L1 256k 16k padded"},
      {{0xFF, 0xE3, 0x18, 0x00}, 72, "MPEG 2.5 L3 8k 8k"},
      {{0xFF, 0xEB, 0x18, 0x00}, 72, "reserved version measured as 2.5"},
      {{0xFF, 0xE1, 0x18, 0x00}, 72, "MPEG 2.5 reserved layer is not read"},
      {{0xFF, 0xE7, 0x18, 0x00}, 72, "MPEG 2.5 Layer I as the others"},
      {{0xFF, 0xE5, 0x18, 0x00}, 72, "MPEG 2.5 Layer II as the others"},
      {{0xFF, 0xE3, 0x14, 0x00}, 48, "MPEG 2.5 8k 12k"},
      {{0xFF, 0xE3, 0xE2, 0x00}, 1045, "MPEG 2.5 160k 11.025k padded"},
      {{0xFF, 0xFB, 0x00, 0x00}, NO_FRAME_LENGTH, "free format"},
      {{0xFF, 0xFB, 0xF0, 0x00}, NO_FRAME_LENGTH, "bitrate index 15"},
      {{0xFF, 0xFB, 0x9C, 0x00}, NO_FRAME_LENGTH, "sampling-rate index 3"},
      {{0xFF, 0xE3, 0x1C, 0x00}, NO_FRAME_LENGTH, "MPEG 2.5 sampling-rate index 3"},
      {{0xFF, 0xE3, 0xF0, 0x00}, NO_FRAME_LENGTH, "MPEG 2.5 bitrate index 15"},
      {{0xFF, 0xF9, 0x90, 0x00}, NO_FRAME_LENGTH, "MPEG-1 layer code 0"},
      {{0xFF, 0xF1, 0x90, 0x00}, NO_FRAME_LENGTH, "MPEG-2 layer code 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_length(header_word_from_bytes(c.bytes)), c.length) << c.what;
}

// The table and the rule it is made from, both against the tests' reference,
// and the samples, sampling rate and bitrate of every header with a length.
TEST(FrameLength, EveryHeaderAgreesWithTheReferenceAndIsAtLeast24Bytes) {
  // high holds bytes 2 and 3, byte 2 in its lower half, and b1 runs over the 32 values whose top
  // three bits are set, so the loops visit 65536 * 32 = 2097152 headers.
  for (std::uint32_t high = 0; high < 0x10000; ++high) {
    for (std::uint32_t b1 = 0xE0; b1 <= 0xFF; ++b1) {
      const header_word w = 0xFFu | b1 << 8 | high << 16;
      const auto expected = test::reference::frame_length(header_word_to_bytes(w));
      const std::int32_t length = frame_length(w);
      // ASSERT rather than EXPECT, here and below, ends the test at the first bad header; a broken
      // table would otherwise print a failure for a great many words.
      ASSERT_EQ(length, expected ? static_cast<std::int32_t>(*expected) : NO_FRAME_LENGTH) << std::hex << w;
      ASSERT_EQ(compute_frame_length(w), length) << std::hex << w;
      if (length != NO_FRAME_LENGTH) {
        ASSERT_GE(length, 24) << std::hex << w;
        // What a scan reads back from counts kept by length index.
        const header_view h = header_view::of(frame_tables::header_of_length_index(frame_tables::length_index(w)));
        const test::reference::header_fields f = test::reference::fields_of(header_word_to_bytes(w));
        // h was rebuilt from the length index alone, while f is read from w itself, so these three
        // comparisons fail if the index merges headers that differ in samples, sampling rate or
        // bitrate, even where their lengths are equal.
        ASSERT_EQ(samples_per_frame(h), test::reference::samples_per_frame(f)) << std::hex << w;
        ASSERT_EQ(sampling_rate(h), test::reference::sampling_rate_hz(f)) << std::hex << w;
        ASSERT_EQ(bitrate(h), test::reference::bitrate_kbps(header_word_to_bytes(w))) << std::hex << w;
      }
      // Runs for headers without a length too: flipping the flag bits must neither change a length
      // nor turn NO_FRAME_LENGTH into one.
      ASSERT_EQ(length, frame_length(w ^ ALL_FLAG_MASKS)) << std::hex << w;
    }
  }
}

// The free format and the reserved index both give no length, but they are
// not the same thing: a Layer II CRC needs the one told from the other.
TEST(FrameLength, FreeFormatIsNotReserved) {
  EXPECT_EQ(bitrate(header_view::of(header_word_from_bytes({0xFF, 0xFD, 0x04, 0x00}))), frame_tables::FREE_FORMAT);
  EXPECT_EQ(bitrate(header_view::of(header_word_from_bytes({0xFF, 0xFD, 0xF4, 0x00}))), frame_tables::RESERVED);
  EXPECT_EQ(bitrate(header_view::of(header_word_from_bytes({0xFF, 0xF9, 0x94, 0x00}))), frame_tables::RESERVED);
  EXPECT_EQ(sampling_rate(header_view::of(header_word_from_bytes({0xFF, 0xFD, 0x9C, 0x00}))), frame_tables::RESERVED);
  // Were the two constants equal, the expectations above would hold without telling anything
  // apart.
  EXPECT_NE(frame_tables::FREE_FORMAT, frame_tables::RESERVED);
}

}  // namespace
}  // namespace tessik
