// SPDX-License-Identifier: MIT
// The Xing or Info tag that encoders put into the first frame of a Layer III
// stream, and the 36-byte encoder extension after it, which carries two
// CRC-16/ARC checksums: the music CRC over the frames after the tag's
// frame, and the tag CRC over the frame's first bytes up to it.
//
// The tag follows the side information: "Xing" or "Info", 4 bytes of flags
// saying which of the frame count (4 bytes), byte count (4), table of
// contents (100) and quality (4) follow, then the extension. In it, all
// big-endian: bytes 28-31 the music length, counted from the tag frame's
// first byte, 32-33 the music CRC, 34-35 the tag CRC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tessik {

// The farthest into the first frame that a tag's fields can reach.
inline constexpr std::size_t INFO_TAG_REACH = 4 + 32 + 120 + 36;

struct info_tag {
  std::size_t extension;  // offset of the encoder extension in the frame
  std::uint32_t music_length;

  static constexpr std::size_t EXTENSION_LENGTH = 36;
  std::size_t music_crc_at() const { return extension + 32; }
  std::size_t tag_crc_at() const { return extension + 34; }
  std::size_t end() const { return extension + EXTENSION_LENGTH; }
};

// Whether a frame's first size bytes hold "Xing" or "Info" and its flags
// where the tag stands, with or without the encoder extension: a frame that
// decoders take for the tag, and play no audio of.
bool holds_xing_tag(const std::uint8_t* frame, std::size_t size);

// The tag in a frame's first size bytes (the header first), or nothing.
std::optional<info_tag> find_info_tag(const std::uint8_t* frame, std::size_t size);

// Whether the tag CRC that the tag holds is that of the frame's bytes.
bool tag_crc_matches(const std::uint8_t* frame, const info_tag& tag);

}  // namespace tessik
