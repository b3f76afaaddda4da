// SPDX-License-Identifier: MIT
// The CRC helpers against the tests' reference, which computes the CRCs
// directly over whole messages, bit by bit; the fast CRC-16/ARC of long
// spans against the bitwise form and the reference.
#include "mpeg/crc16.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mpeg/crc16_arc.hpp"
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

// A form of the span CRC against arc_update, for every length up to 1024
// at every start alignment from a 16-byte boundary and several registers
// (the folded form runs its short, one-block and four-block ways and every
// tail), then on long buffers against the reference, on from the register
// a head left.
void expect_like_the_bitwise_form(detail::arc_function form) {
  std::mt19937 random(19);
  const bytes buffer = random_bytes(random, 1024 + 32);
  const std::uint8_t* base = buffer.data() + (16 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 16) % 16;
  for (const std::uint16_t init : {0x0000, 0xFFFF, 0x8001, 0x5A3C}) {
    for (std::size_t align = 0; align < 16; ++align) {
      const std::uint8_t* data = base + align;
      std::uint16_t expected = init;
      for (std::size_t size = 0; size <= 1024; ++size) {
        if (size != 0) expected = arc_update(expected, data + size - 1, 1);
        ASSERT_EQ(form(init, data, size), expected)
            << "init " << init << ", alignment " << align << ", " << size << " bytes";
      }
    }
  }
  for (const std::size_t size : {4096u + 15u, 65536u + 1u, 1048576u + 63u, 3000017u}) {
    const bytes message = random_bytes(random, size);
    const std::size_t head = 1 + random() % 31;
    const std::uint16_t from_head = reference::crc16_arc({message.data(), head});
    EXPECT_EQ(form(0, message.data(), size), reference::crc16_arc(message)) << size;
    EXPECT_EQ(form(from_head, message.data() + head, size - head), reference::crc16_arc(message)) << size;
  }
}

TEST(Crc16Span, SlicedMatchesTheBitwiseForm) { expect_like_the_bitwise_form(detail::arc_sliced); }

TEST(Crc16Span, FoldedMatchesTheBitwiseForm) {
  const detail::arc_function folded = detail::arc_folded();
  if (!folded) GTEST_SKIP() << "no carry-less multiplication on this machine";
  expect_like_the_bitwise_form(folded);
}

TEST(Crc16Span, SpanMatchesTheBitwiseForm) { expect_like_the_bitwise_form(arc_span); }

}  // namespace
}  // namespace tessik::crc16
