// SPDX-License-Identifier: MIT
// The four bytes of an MPEG audio frame header held as one 32-bit word.
//
// The first byte in the file is the low byte of the word on every host, so
// bit k of header byte n is word bit 8n + k. Every field has its place
// here, and is read and written through it only.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tessik {

using header_word = std::uint32_t;
using header_bytes = std::array<std::uint8_t, 4>;

// A field of the header word: its lowest bit and its width.
struct header_field {
  unsigned shift;
  unsigned width;

  constexpr header_word mask() const { return ((1u << width) - 1u) << shift; }
  constexpr std::uint32_t of(header_word w) const { return (w >> shift) & ((1u << width) - 1u); }
};

// The fields from the low bit up (ISO/IEC 11172-3 and 13818-3, with the
// two-bit version code that also covers MPEG 2.5).
namespace fields {
inline constexpr header_field SYNC_LOW{0, 8};    // byte 0: all set
inline constexpr header_field NO_CRC{8, 1};      // the protection bit: set when no CRC word follows
inline constexpr header_field LAYER{9, 2};       // 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved
inline constexpr header_field VERSION{11, 2};    // 3 MPEG-1, 2 MPEG-2, 1 reserved, 0 MPEG 2.5
inline constexpr header_field SYNC_HIGH{13, 3};  // the three high bits of byte 1: all set
inline constexpr header_field PRIVATE{16, 1};
inline constexpr header_field PADDING{17, 1};
inline constexpr header_field SAMPLING_RATE{18, 2};  // index into the rates of the version
inline constexpr header_field BITRATE{20, 4};        // index into the bitrates of version and layer
inline constexpr header_field EMPHASIS{24, 2};
inline constexpr header_field ORIGINAL{26, 1};
inline constexpr header_field COPYRIGHT{27, 1};
inline constexpr header_field MODE_EXTENSION{28, 2};  // joint stereo's bound
inline constexpr header_field CHANNEL_MODE{30, 2};    // 0 stereo, 1 joint, 2 dual, 3 single channel
}  // namespace fields

inline constexpr header_word PRIVATE_MASK = fields::PRIVATE.mask();      // byte 2, bit 0
inline constexpr header_word COPYRIGHT_MASK = fields::COPYRIGHT.mask();  // byte 3, bit 3
inline constexpr header_word ORIGINAL_MASK = fields::ORIGINAL.mask();    // byte 3, bit 2
inline constexpr header_word EMPHASIS_MASK = fields::EMPHASIS.mask();    // byte 3, bits 1-0
static_assert(PRIVATE_MASK == 0x00010000 && COPYRIGHT_MASK == 0x08000000 && ORIGINAL_MASK == 0x04000000 &&
              EMPHASIS_MASK == 0x03000000);

// Every bit that the tool may change in a frame header.
inline constexpr header_word ALL_FLAG_MASKS = PRIVATE_MASK | COPYRIGHT_MASK | ORIGINAL_MASK | EMPHASIS_MASK;

inline constexpr header_word SYNC_MASK = fields::SYNC_LOW.mask() | fields::SYNC_HIGH.mask();

constexpr header_word header_word_from_bytes(const header_bytes& b) {
  return static_cast<header_word>(b[0]) | static_cast<header_word>(b[1]) << 8 | static_cast<header_word>(b[2]) << 16 |
         static_cast<header_word>(b[3]) << 24;
}

constexpr header_bytes header_word_to_bytes(header_word w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}

// The header whose four bytes stand at p.
inline header_word load_header(const std::uint8_t* p) { return header_word_from_bytes({p[0], p[1], p[2], p[3]}); }

// Byte 0 is 0xFF and the three high bits of byte 1 are set. Bit 12 (the high
// version bit) is left free so that MPEG 2.5 headers pass.
constexpr bool has_frame_sync(header_word w) { return (w & SYNC_MASK) == SYNC_MASK; }

// A protected frame carries its CRC word in the 2 bytes after the header.
constexpr bool has_crc(header_word w) { return fields::NO_CRC.of(w) == 0; }

// A field's value: the bits under its mask, shifted down to bit 0.
constexpr std::uint32_t field_value(header_word w, header_word mask) { return (w & mask) >> std::countr_zero(mask); }

constexpr header_word with_field_value(header_word w, header_word mask, std::uint32_t value) {
  return (w & ~mask) | ((value << std::countr_zero(mask)) & mask);
}

// 16 x private + 8 x copyright + 4 x original + emphasis: the exit status of a
// successful run.
constexpr int flag_code(header_word w) {
  return static_cast<int>(16 * fields::PRIVATE.of(w) + 8 * fields::COPYRIGHT.of(w) + 4 * fields::ORIGINAL.of(w) +
                          fields::EMPHASIS.of(w));
}

}  // namespace tessik
