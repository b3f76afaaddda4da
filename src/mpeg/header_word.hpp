// The four bytes of an MPEG audio frame header held as one 32-bit word.
//
// The first byte in the file is the low byte of the word on every host, so
// bit k of header byte n is word bit 8n + k. Fields are read and written by
// shift and mask only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tessik {

using header_word = std::uint32_t;
using header_bytes = std::array<std::uint8_t, 4>;

inline constexpr header_word PRIVATE_MASK = 0x00010000;    // byte 2, bit 0
inline constexpr header_word COPYRIGHT_MASK = 0x08000000;  // byte 3, bit 3
inline constexpr header_word ORIGINAL_MASK = 0x04000000;   // byte 3, bit 2
inline constexpr header_word EMPHASIS_MASK = 0x03000000;   // byte 3, bits 1-0

// Every bit that the tool may change in a frame header.
inline constexpr header_word ALL_FLAG_MASKS =
    PRIVATE_MASK | COPYRIGHT_MASK | ORIGINAL_MASK | EMPHASIS_MASK;

constexpr header_word header_word_from_bytes(const header_bytes& b) {
  return static_cast<header_word>(b[0]) | static_cast<header_word>(b[1]) << 8 |
         static_cast<header_word>(b[2]) << 16 | static_cast<header_word>(b[3]) << 24;
}

constexpr header_bytes header_word_to_bytes(header_word w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
}

// Byte 0 is 0xFF and the three high bits of byte 1 are set. Bit 12 (the high
// version bit) is left free so that MPEG 2.5 headers pass.
constexpr bool has_frame_sync(header_word w) {
  return (w & 0xFFu) == 0xFFu && (w & 0xE000u) == 0xE000u;
}

// A field's value: the bits under its mask, shifted down to bit 0.
constexpr std::uint32_t field_value(header_word w, header_word mask) {
  return (w & mask) >> std::countr_zero(mask);
}

constexpr header_word with_field_value(header_word w, header_word mask, std::uint32_t value) {
  return (w & ~mask) | ((value << std::countr_zero(mask)) & mask);
}

// The target with the source's bits under the mask; every other bit is the target's.
constexpr header_word copy_field(header_word target, header_word source, header_word mask) {
  return (target & ~mask) | (source & mask);
}

// 16 x private + 8 x copyright + 4 x original + emphasis: the exit status of a
// successful run. Emphasis, original and copyright sit in word bits 24-27 in
// that order, so they give the low four bits directly.
constexpr int flag_code(header_word w) {
  return static_cast<int>(((w >> 24) & 0x0Fu) + 16 * field_value(w, PRIVATE_MASK));
}

}  // namespace tessik
