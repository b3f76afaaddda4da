// SPDX-License-Identifier: MIT
// Checksums torn by a change of the flag bits: a CRC that would match with
// other values of the private, copyright, original or emphasis bits belongs
// to a frame whose header went to the file while its CRC did not (a write
// that SIGKILL or a file-size limit cut at a page boundary, or a program that
// changed the flags without the CRC). The checksum keeper sets such CRCs
// right; the scan counts them apart from CRCs wrong in any other way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "mpeg/crc16.hpp"
#include "mpeg/header_view.hpp"
#include "mpeg/header_word.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/protected_bits.hpp"

namespace tessik {

// The flag bits of header bytes 2 and 3, as the high and low byte of the
// 16 bits that open what a frame CRC covers.
inline constexpr std::uint16_t FLAG_BITS_16 = [] {
  const header_bytes b = header_word_to_bytes(ALL_FLAG_MASKS);
  return static_cast<std::uint16_t>(b[2] << 8 | b[3]);
}();

// The changes of a CRC word that a cut write leaves for a change of the
// flag bits: all of its word, or its second byte alone, where the cut fell
// between its two bytes. The CRC's change for a header change is
// change(x) * power, power the frame's x^(16 + protected bits). found is
// given the header change and the CRC word's change, and ends the search
// when it gives true.
template <class Found>
bool any_torn_change(std::uint16_t power, Found found) {
  for (std::uint16_t change = FLAG_BITS_16; change != 0; change = (change - 1) & FLAG_BITS_16) {
    const std::uint16_t word = crc16::multiply_mod(change, power);
    if (found(change, word) || found(change, static_cast<std::uint16_t>(word & 0x00FF))) return true;
  }
  return false;
}

// Whether the Info tag's CRC, which does not match the first frame's size
// bytes, would match them with other flag bits in the header. The tag CRC
// covers the header and, in a protected frame, the CRC word: the write of
// the first frame may have put either or both in place without the tag, so
// both are tried with other flag values.
inline bool tag_torn_by_flags(const std::uint8_t* bytes, std::size_t size, const info_tag& tag) {
  const std::size_t covered = tag.tag_crc_at();
  std::uint8_t copy[INFO_TAG_REACH];
  std::copy_n(bytes, covered, copy);
  const auto stored = static_cast<std::uint16_t>(bytes[covered] << 8 | bytes[covered + 1]);
  const auto matches = [&](std::uint16_t change, std::uint16_t word_change) {
    copy[2] = static_cast<std::uint8_t>(bytes[2] ^ change >> 8);
    copy[3] = static_cast<std::uint8_t>(bytes[3] ^ change);
    copy[4] = static_cast<std::uint8_t>(bytes[4] ^ word_change >> 8);
    copy[5] = static_cast<std::uint8_t>(bytes[5] ^ word_change);
    return crc16::arc_update(0, copy, covered) == stored;
  };
  const header_word w = header_word_from_bytes({bytes[0], bytes[1], bytes[2], bytes[3]});
  std::optional<std::uint32_t> bits;
  if (has_crc(w) && size >= 6) bits = crc_protected_bits(header_view::of(w), bytes + 6, size - 6);
  if (!bits) {
    for (std::uint16_t change = FLAG_BITS_16; change != 0; change = (change - 1) & FLAG_BITS_16) {
      if (matches(change, 0)) return true;
    }
    return false;
  }
  // The CRC word as it stands, or as it stood before the cut write.
  return any_torn_change(crc16::x_power_mod(16u + *bits), [&](std::uint16_t change, std::uint16_t word_change) {
    return matches(change, 0) || matches(change, word_change);
  });
}

}  // namespace tessik
