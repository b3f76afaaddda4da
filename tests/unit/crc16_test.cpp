// SPDX-License-Identifier: MIT
// The CRC helpers against the CRCs computed directly over whole messages.
#include "mpeg/crc16.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tessik::crc16 {
namespace {

// The frame CRC over header bytes 2-3 and the protected bits that follow,
// straight from its definition.
std::uint16_t frame_crc(const std::vector<std::uint8_t>& bytes, std::size_t bits) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < bits; ++i) crc = mpeg_update(crc, bytes[i / 8] >> (7 - i % 8), 1);
  return crc;
}

TEST(Crc16, KnownCheckValues) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(arc_update(0, digits, 9), 0xBB3D);  // CRC-16/ARC check value
  std::uint16_t buypass = 0;                     // CRC-16/UMTS: MSB first from 0
  for (const std::uint8_t d : digits) buypass = mpeg_update(buypass, d, 8);
  EXPECT_EQ(buypass, 0xFEE8);
}

TEST(Crc16, FrameCrcChangeMatchesADirectComputation) {
  std::mt19937 random(7);
  for (const std::size_t protected_bits : {0u, 72u, 136u, 144u, 256u, 270u, 383u}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<std::uint8_t> before(2 + (protected_bits + 7) / 8);
      for (auto& b : before) b = static_cast<std::uint8_t>(random());
      std::vector<std::uint8_t> after = before;
      after[0] ^= static_cast<std::uint8_t>(random() & 0x01);  // private
      after[1] ^= static_cast<std::uint8_t>(random() & 0x0F);  // copyright, original, emphasis
      const auto change = static_cast<std::uint16_t>((before[0] ^ after[0]) << 8 | (before[1] ^ after[1]));
      const std::size_t bits = 16 + protected_bits;
      EXPECT_EQ(frame_crc(after, bits), frame_crc(before, bits) ^ mpeg_change(change, protected_bits))
          << protected_bits;
    }
  }
}

TEST(Crc16, ArcAdvanceEqualsFeedingZeros) {
  std::mt19937 random(11);
  for (const std::uint64_t zeros : {0u, 1u, 2u, 7u, 413u, 417u, 1000u, 65537u}) {
    const auto start = static_cast<std::uint16_t>(random());
    const std::vector<std::uint8_t> nothing(zeros, 0);
    EXPECT_EQ(arc_advance(start, zeros), arc_update(start, nothing.data(), nothing.size())) << zeros;
  }
}

TEST(Crc16, ArcByTableAndByBits) {
  for (unsigned crc = 0; crc < 0x10000; crc += 97) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const auto b = static_cast<std::uint8_t>(byte);
      ASSERT_EQ(arc_update_byte(static_cast<std::uint16_t>(crc), b), arc_update(static_cast<std::uint16_t>(crc), &b, 1));
    }
  }
}

TEST(Crc16, ArcChangeOfScatteredBytes) {
  // A message with a few changed bytes: old CRC XOR the zero-register CRC of
  // the changes, each advanced over the bytes after it.
  std::mt19937 random(3);
  std::vector<std::uint8_t> message(5000);
  for (auto& b : message) b = static_cast<std::uint8_t>(random());
  std::vector<std::uint8_t> changed = message;
  std::uint16_t change = 0;
  std::size_t at = 0;
  for (const std::size_t offset : {2u, 419u, 420u, 1500u, 4999u}) {
    const auto delta = static_cast<std::uint8_t>(random() | 1);
    changed[offset] ^= delta;
    change = arc_advance(change, offset - at);
    change = arc_update(change, &delta, 1);
    at = offset + 1;
  }
  change = arc_advance(change, message.size() - at);
  EXPECT_EQ(arc_update(0, changed.data(), changed.size()), arc_update(0, message.data(), message.size()) ^ change);
}

}  // namespace
}  // namespace tessik::crc16
