// SPDX-License-Identifier: MIT
// The two CRC-16s of MPEG audio files, and the arithmetic that updates a
// stored CRC for a change of a few bytes without reading the bytes it covers.
//
// Both CRCs use the polynomial x^16 + x^15 + x^2 + 1. The frame CRC of the
// MPEG header (ISO/IEC 11172-3) runs most significant bit first from 0xFFFF;
// the CRCs of the LAME/Info tag are CRC-16/ARC, bit-reflected from 0. Each is
// affine in its message, so the CRC of a changed message is the old CRC XOR
// the CRC, from a zero register, of the change alone (the old and new
// messages XORed, zeros where nothing changed).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessik::crc16 {

// A CRC as MPEG files store both kinds: two bytes, the high one first.
constexpr std::uint16_t stored(const std::uint8_t* b) { return static_cast<std::uint16_t>(b[0] << 8 | b[1]); }

inline constexpr std::uint32_t POLY = 0x8005;      // most significant bit first
inline constexpr std::uint16_t POLY_ARC = 0xA001;  // the same, reflected

// The frame CRC's register after bits of data, most significant bit first.
constexpr std::uint16_t mpeg_update(std::uint16_t crc, std::uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    const bool top = ((crc >> 15) ^ (bits >> i)) & 1u;
    crc = static_cast<std::uint16_t>(crc << 1);
    if (top) crc ^= POLY;
  }
  return crc;
}

constexpr std::uint16_t arc_update(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ POLY_ARC) : crc >> 1;
  }
  return crc;
}

// One byte into the frame CRC's register, by table.
inline constexpr auto MPEG_TABLE = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) table[i] = mpeg_update(0, i, 8);
  return table;
}();

constexpr std::uint16_t mpeg_update_byte(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>(crc << 8 ^ MPEG_TABLE[(crc >> 8 ^ byte) & 0xFFu]);
}

// What a frame's CRC word must hold: the CRC from 0xFFFF over header bytes
// 2 and 3, then the first bits bits of data, the bytes after the CRC word.
constexpr std::uint16_t mpeg_frame_crc(std::uint8_t byte2, std::uint8_t byte3, const std::uint8_t* data,
                                       std::uint32_t bits) {
  std::uint16_t crc = mpeg_update_byte(mpeg_update_byte(0xFFFF, byte2), byte3);
  const std::uint32_t whole = bits / 8;
  for (std::uint32_t i = 0; i < whole; ++i) crc = mpeg_update_byte(crc, data[i]);
  if (const int rest = static_cast<int>(bits % 8)) crc = mpeg_update(crc, data[whole] >> (8 - rest), rest);
  return crc;
}

// a(x) * b(x) mod P(x), with bit i of a value the coefficient of x^i.
constexpr std::uint16_t multiply_mod(std::uint16_t a, std::uint16_t b) {
  std::uint32_t product = 0;
  for (int i = 0; i < 16; ++i) {
    if ((b >> i) & 1u) product ^= static_cast<std::uint32_t>(a) << i;
  }
  for (int bit = 30; bit >= 16; --bit) {
    if ((product >> bit) & 1u) product ^= (0x10000u | POLY) << (bit - 16);
  }
  return static_cast<std::uint16_t>(product);
}

// x^n mod P(x), by squaring.
constexpr std::uint16_t x_power_mod(std::uint64_t n) {
  std::uint16_t result = 1;
  std::uint16_t square = 2;  // x
  for (; n != 0; n >>= 1) {
    if (n & 1u) result = multiply_mod(result, square);
    square = multiply_mod(square, square);
  }
  return result;
}

constexpr std::uint16_t reflect(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) r = static_cast<std::uint16_t>(r | ((v >> i) & 1u) << (15 - i));
  return r;
}

// CRC-16/ARC works bit-reflected: bit 15 of a register is the coefficient
// of x^0. The product of two such values mod P, as zlib's multmodp does it.
constexpr std::uint16_t arc_multiply(std::uint16_t a, std::uint16_t b) {
  std::uint16_t product = 0;
  for (std::uint16_t m = 0x8000; m != 0; m >>= 1) {
    if (a & m) {
      product ^= b;
      if ((a & (m - 1)) == 0) break;
    }
    b = (b & 1u) ? static_cast<std::uint16_t>((b >> 1) ^ POLY_ARC) : b >> 1;
  }
  return product;
}

// x^(8 * count) mod P, reflected: what advances a register over count bytes.
constexpr std::uint16_t arc_zero_bytes(std::uint64_t count) { return reflect(x_power_mod(8 * count)); }

// A CRC-16/ARC register after more zero bytes, without reading them, as
// zlib combines CRCs: multiplied by arc_zero_bytes of their count, which
// callers keep for the distances they meet again and again.
constexpr std::uint16_t arc_advance_with(std::uint16_t crc, std::uint16_t zero_bytes) {
  return arc_multiply(zero_bytes, crc);
}

constexpr std::uint16_t arc_advance(std::uint16_t crc, std::uint64_t count) {
  return arc_advance_with(crc, arc_zero_bytes(count));
}

// One byte into a CRC-16/ARC register, by table.
inline constexpr auto ARC_TABLE = [] {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    const auto byte = static_cast<std::uint8_t>(i);
    table[i] = arc_update(0, &byte, 1);
  }
  return table;
}();

constexpr std::uint16_t arc_update_byte(std::uint16_t crc, std::uint8_t byte) {
  return static_cast<std::uint16_t>((crc >> 8) ^ ARC_TABLE[(crc ^ byte) & 0xFFu]);
}

}  // namespace tessik::crc16
