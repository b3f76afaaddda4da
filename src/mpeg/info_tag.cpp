// SPDX-License-Identifier: MIT
#include "mpeg/info_tag.hpp"

#include "mpeg/crc16.hpp"
#include "mpeg/header_view.hpp"

namespace tessik {
namespace {

std::uint32_t big_endian(const std::uint8_t* b, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// Xing flags: which optional fields stand between the flags and the extension.
constexpr std::uint32_t HAS_FRAMES = 1, HAS_BYTES = 2, HAS_TOC = 4, HAS_QUALITY = 8;

// Where "Xing" or "Info" and its flags stand in the frame's first size
// bytes, or 0 where they do not.
std::size_t xing_tag_at(const std::uint8_t* frame, std::size_t size) {
  if (size < 4) return 0;
  const header_view h = header_view::of(header_word_from_bytes({frame[0], frame[1], frame[2], frame[3]}));
  if (h.layer != mpeg_layer::layer3) return 0;  // only Layer III frames carry the tag
  const std::size_t at = 4 + layer3_side_info_length(h);
  if (at + 8 > size) return 0;
  const std::uint8_t* id = frame + at;
  const bool xing = id[0] == 'X' && id[1] == 'i' && id[2] == 'n' && id[3] == 'g';
  const bool info = id[0] == 'I' && id[1] == 'n' && id[2] == 'f' && id[3] == 'o';
  return xing || info ? at : 0;
}

}  // namespace

bool holds_xing_tag(const std::uint8_t* frame, std::size_t size) { return xing_tag_at(frame, size) != 0; }

std::optional<info_tag> find_info_tag(const std::uint8_t* frame, std::size_t size) {
  const std::size_t at = xing_tag_at(frame, size);
  if (at == 0) return std::nullopt;
  const std::uint8_t* id = frame + at;
  const std::uint32_t flags = big_endian(id + 4, 4);
  const std::size_t extension = at + 8 + (flags & HAS_FRAMES ? 4 : 0) + (flags & HAS_BYTES ? 4 : 0) +
                                (flags & HAS_TOC ? 100 : 0) + (flags & HAS_QUALITY ? 4 : 0);
  if (extension + info_tag::EXTENSION_LENGTH > size) return std::nullopt;
  // An encoder name opens the extension ("LAME3.100", "Lavc59.37"); asking
  // for four printable bytes keeps random audio from passing for a tag.
  for (std::size_t i = 0; i < 4; ++i) {
    if (frame[extension + i] < 0x20 || frame[extension + i] > 0x7E) return std::nullopt;
  }
  return info_tag{extension, big_endian(frame + extension + 28, 4)};
}

bool tag_crc_matches(const std::uint8_t* frame, const info_tag& tag) {
  return crc16::arc_update(0, frame, tag.tag_crc_at()) == big_endian(frame + tag.tag_crc_at(), 2);
}

}  // namespace tessik
