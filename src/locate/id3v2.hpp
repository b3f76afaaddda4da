// SPDX-License-Identifier: MIT
// One ID3v2 tag at the place where the MPEG data begins.
#pragma once

#include <cstdint>

#include "io/file_stream.hpp"
#include "locate/findings.hpp"
#include "locate/locate_mode.hpp"

namespace tessik {

// The syncsafe tag size: 7 bits from each byte, the first byte most
// significant; bit 7 of every byte is ignored.
constexpr std::uint32_t decode_id3v2_size(const std::uint8_t (&b)[4]) {
  return static_cast<std::uint32_t>(b[0] & 0x7F) << 21 | static_cast<std::uint32_t>(b[1] & 0x7F) << 14 |
         static_cast<std::uint32_t>(b[2] & 0x7F) << 7 | static_cast<std::uint32_t>(b[3] & 0x7F);
}

// Looks for a tag at the cursor. Without one the cursor stays and the
// result is 0; with one the cursor is moved past it (header, size and body,
// not a footer), the result is the tag length, size + 10, and found says
// so.
std::int64_t skip_id3v2_tag(file_cursor& at, findings& found);

}  // namespace tessik
