// SPDX-License-Identifier: MIT
// The CRC helpers against the tests' reference, which computes the CRCs
// directly over whole messages, bit by bit.
#include "mpeg/crc16.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/reference.hpp"

namespace tessik::crc16 {
namespace {

namespace reference = test::reference;
using bytes = std::vector<std::uint8_t>;

bytes random_bytes(std::mt19937& random, std::size_t n) {
  bytes b(n);
  for (auto& v : b) v = static_cast<std::uint8_t>(random());
  return b;
}

TEST(Crc16, KnownCheckValues) {
  const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(arc_update(0, digits, 9), 0xBB3D);  // CRC-16/ARC check value
  std::uint16_t buypass = 0;                    // CRC-16/UMTS: MSB first from 0
  for (const std::uint8_t d : digits) buypass = mpeg_update(buypass, d, 8);
  EXPECT_EQ(buypass, 0xFEE8);
}

// The frame CRC's register, fed bits of every count, against the
// reference's CRC of the same bytes from 0xFFFF.
TEST(Crc16, MpegUpdateMatchesTheReference) {
  std::mt19937 random(5);
  for (int round = 0; round < 200; ++round) {
    const bytes message = random_bytes(random, random() % 60);
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < message.size();) {
      // Whole bytes in pieces of 1 to 4, most significant bit first.
      const std::size_t n = std::min<std::size_t>(1 + random() % 4, message.size() - i);
      std::uint32_t bits = 0;
      for (std::size_t k = 0; k < n; ++k) bits = bits << 8 | message[i + k];
      crc = mpeg_update(crc, bits, static_cast<int>(8 * n));
      i += n;
    }
    ASSERT_EQ(crc, reference::crc16_msb_first(0xFFFF, message)) << "round " << round;
  }
}

TEST(Crc16, FrameCrcChangeMatchesTheReference) {
  std::mt19937 random(7);
  for (const std::size_t protected_bits : {0u, 72u, 136u, 144u, 256u, 270u, 383u}) {
    for (int round = 0; round < 20; ++round) {
      // A frame: header, CRC word, then the protected bits.
      bytes before = random_bytes(random, 6 + (protected_bits + 7) / 8);
      bytes after = before;
      after[2] ^= static_cast<std::uint8_t>(random() & 0x01);  // private
      after[3] ^= static_cast<std::uint8_t>(random() & 0x0F);  // copyright, original, emphasis
      const auto change = static_cast<std::uint16_t>((before[2] ^ after[2]) << 8 | (before[3] ^ after[3]));
      const auto bits = static_cast<std::uint32_t>(protected_bits);
      EXPECT_EQ(reference::frame_crc(after, bits), reference::frame_crc(before, bits) ^ mpeg_change(change, bits))
          << protected_bits;
    }
  }
}

TEST(Crc16, ArcUpdateMatchesTheReference) {
  std::mt19937 random(13);
  for (int round = 0; round < 200; ++round) {
    const bytes head = random_bytes(random, random() % 40), tail = random_bytes(random, random() % 40);
    bytes message = head;
    message.insert(message.end(), tail.begin(), tail.end());
    // From 0, and on from the register the head left.
    EXPECT_EQ(arc_update(0, message.data(), message.size()), reference::crc16_arc(message));
    EXPECT_EQ(arc_update(reference::crc16_arc(head), tail.data(), tail.size()), reference::crc16_arc(message));
  }
}

TEST(Crc16, ArcAdvanceEqualsFeedingZeros) {
  std::mt19937 random(11);
  for (const std::uint64_t zeros : {0u, 1u, 2u, 7u, 413u, 417u, 1000u, 4096u, 65537u}) {
    const bytes head = random_bytes(random, 1 + random() % 30);
    bytes message = head;
    message.resize(head.size() + zeros, 0);
    EXPECT_EQ(arc_advance(reference::crc16_arc(head), zeros), reference::crc16_arc(message)) << zeros;
  }
}

// Every entry of the table, from many registers that messages leave.
TEST(Crc16, ArcByTableMatchesTheReference) {
  std::mt19937 random(17);
  for (int round = 0; round < 700; ++round) {
    bytes message = random_bytes(random, 1 + random() % 20);
    const std::uint16_t crc = reference::crc16_arc(message);
    message.push_back(0);
    for (unsigned byte = 0; byte < 256; ++byte) {
      message.back() = static_cast<std::uint8_t>(byte);
      ASSERT_EQ(arc_update_byte(crc, static_cast<std::uint8_t>(byte)), reference::crc16_arc(message)) << byte;
    }
  }
}

TEST(Crc16, ArcChangeOfScatteredBytes) {
  // A message with a few changed bytes: old CRC XOR the zero-register CRC of
  // the changes, each advanced over the bytes after it.
  std::mt19937 random(3);
  const bytes message = random_bytes(random, 5000);
  bytes changed = message;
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
  EXPECT_EQ(reference::crc16_arc(changed), reference::crc16_arc(message) ^ change);
}

}  // namespace
}  // namespace tessik::crc16
