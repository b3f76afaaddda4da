// What the frame CRC covers: header bytes 2 and 3, then a number of bits
// that follow the CRC word, which depends on the layer (ISO/IEC 11172-3 and
// 13818-3): the Layer III side information, the Layer I bit allocation, or
// the Layer II bit allocation with its scale-factor selection bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/header_word.hpp"

namespace tessik {

// A protected frame carries its CRC word in the 2 bytes after the header.
constexpr bool has_crc(header_word w) { return (w & 0x100u) == 0; }

// Channel mode in bits 30-31: 3 is single channel, 1 joint stereo.
constexpr int channel_mode(header_word w) { return static_cast<int>(w >> 30); }

// Bytes of Layer III side information: 17 or 32 for MPEG-1, 9 or 17 for
// MPEG-2 and 2.5, the smaller for a single channel.
constexpr std::size_t layer3_side_info_length(header_word w) {
  const bool mono = channel_mode(w) == 3;
  const bool mpeg1 = ((w >> 11) & 3u) == 3;
  return mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// The most bytes after the CRC word that any frame's count needs.
inline constexpr std::size_t MAX_PROTECTED_BYTES = 48;

// The number of protected bits after the CRC word, or nothing where it
// cannot be known: a layer that the version does not define, or fields that
// run past the `available` bytes after the CRC word. For Layer II the count
// depends on the allocations, read from after_crc.
std::optional<std::uint32_t> crc_protected_bits(header_word w, const std::uint8_t* after_crc,
                                                std::size_t available);

}  // namespace tessik
