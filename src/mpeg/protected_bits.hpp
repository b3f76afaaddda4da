// SPDX-License-Identifier: MIT
// What the frame CRC covers: header bytes 2 and 3, then a number of bits
// that follow the CRC word, which depends on the layer (ISO/IEC 11172-3 and
// 13818-3): the Layer III side information, the Layer I bit allocation, or
// the Layer II bit allocation with its scale-factor selection bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/header_view.hpp"

namespace tessik {

// The most bytes after the CRC word that any frame's count needs.
inline constexpr std::size_t MAX_PROTECTED_BYTES = 48;
// A frame's header, its CRC word and the bits that the CRC covers: what a
// window of the file must hold of a frame for its walk to take it whole.
inline constexpr std::size_t FRAME_UNIT = 4 + 2 + MAX_PROTECTED_BYTES;

// The number of protected bits after the CRC word, or nothing where it
// cannot be known: a layer that the version does not define, or fields that
// run past the `available` bytes after the CRC word. For Layer II the count
// depends on the allocations, read from after_crc.
std::optional<std::uint32_t> crc_protected_bits(const header_view& h, const std::uint8_t* after_crc,
                                                std::size_t available);

}  // namespace tessik
