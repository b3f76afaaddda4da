// SPDX-License-Identifier: MIT
// Small crafted files: MPEG frame streams with a given header per frame, and
// the ID3v2 and RIFF wrappers around them. The bytes between headers depend
// only on their offset in the stream, so a stream built again with edited
// headers is exactly what an in-place edit must leave behind.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/files.hpp"

namespace tessik::test {

using header = std::array<std::uint8_t, 4>;

bytes operator+(bytes a, const bytes& b);
bytes ascii(std::string_view text);
bytes le16(std::uint16_t v);
bytes le32(std::uint32_t v);

// Frames of a known length (the reference's length of the header), one per header.
bytes frames(const std::vector<header>& headers);
// count frames that all carry the same header.
bytes frames(const header& h, int count);
// The first n bytes of one frame with this header: a frame cut short.
bytes partial_frame(const header& h, std::size_t n);

// The stream with a LAME Info tag written into its first frame, a Layer III
// frame long enough for it: "Info" after the side information, the Xing
// flags as given and the fields they announce, then the encoder extension
// opened by "LAME3.100", with the music length as given, the music CRC of
// the stream's bytes that it covers (which must lie in the stream) and the
// tag CRC, both by the reference.
bytes with_info_tag(bytes stream, std::uint32_t music_length, std::uint32_t xing_flags = 0x0F);

// "ID3", version 3.0, the flags byte, the four size bytes as given, and
// body_length zero bytes.
bytes id3v2_tag(const std::array<std::uint8_t, 4>& size_bytes, std::size_t body_length, std::uint8_t flags = 0);

// RIFF headers up to the first byte of the data chunk's content.
bytes rmp3_header(std::uint32_t data_size);
struct wave_layout {
  std::uint16_t format_tag = 85;
  std::uint16_t extra_size = 12;
  bool fact = true;
  std::uint32_t data_size = 0;
};
bytes wave_header(const wave_layout& layout);
// Only the RIFF header and the format chunk: what stands before the chunk
// that must be "fact" or "data".
bytes wave_format_part(const wave_layout& layout);

}  // namespace tessik::test
