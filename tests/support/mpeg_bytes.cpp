// SPDX-License-Identifier: MIT
#include "support/mpeg_bytes.hpp"

#include <algorithm>
#include <stdexcept>

#include "support/reference.hpp"

namespace tessik::test {
namespace {

// Builds MPEG streams, ID3v2 tags and RIFF headers as byte vectors that are joined with the +
// operator. Frames get their header and then filler computed from the stream offset; the modulus
// keeps filler at 250 or less, so it never holds 0xFF, the byte a frame sync starts with. The Info
// tag is written over the filler of a finished stream, and its position and CRCs come from the
// reference.
std::uint8_t filler(std::size_t offset) { return static_cast<std::uint8_t>((offset * 131 + 17) % 251); }

void append_frame(bytes& out, const header& h, std::size_t keep) {
  const std::optional<std::size_t> length = reference::frame_length(h);
  if (!length) throw std::invalid_argument("a crafted frame needs a header with a length");
  const std::size_t start = out.size();
  out.insert(out.end(), h.begin(), h.end());
  for (std::size_t i = 4; i < *length && i < keep; ++i) out.push_back(filler(start + i));
  // The header went in whole above, so a cut inside it is made here: keep 2 leaves two bytes.
  if (keep < 4) out.resize(start + keep);
}

}  // namespace

bytes operator+(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bytes ascii(std::string_view text) { return {text.begin(), text.end()}; }

bytes le16(std::uint16_t v) { return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)}; }

bytes le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

bytes frames(const std::vector<header>& headers) {
  bytes out;
  for (const header& h : headers) append_frame(out, h, SIZE_MAX);
  return out;
}

bytes frames(const header& h, int count) { return frames(std::vector<header>(static_cast<std::size_t>(count), h)); }

bytes partial_frame(const header& h, std::size_t n) {
  bytes out;
  append_frame(out, h, n);
  return out;
}

// The order matters: the tag's fields are written first, then the music CRC, and the tag CRC last,
// because it covers the bytes before it.
bytes with_info_tag(bytes stream, std::uint32_t music_length, std::uint32_t xing_flags) {
  auto put_big_endian = [&stream](std::size_t at, std::uint32_t v, std::size_t n) {
    // The highest byte goes first: 0x1234 in 2 bytes is shifted by 8, then by 0, giving 0x12,
    // 0x34.
    for (std::size_t i = 0; i < n; ++i) stream.at(at + i) = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
  };
  const bool mpeg1 = (stream.at(1) & 0x18) == 0x18, mono = (stream.at(3) >> 6) == 3;
  // The tag follows the 4 header bytes and the side information, so it stands at 36 for MPEG-1
  // stereo and at 21 for MPEG-1 mono.
  std::size_t at = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
  const bytes info = ascii("Info");
  std::copy(info.begin(), info.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  put_big_endian(at + 4, xing_flags, 4);
  at += 8;
  const std::size_t field_lengths[] = {4, 4, 100, 4};  // frames, bytes, table of contents, quality
  // With all four flags set in an MPEG-1 stereo frame, the extension starts at 36 + 8 + 112 = 156.
  for (std::size_t i = 0; i < 4; ++i) {
    if ((xing_flags >> i) & 1u) at += field_lengths[i];
  }
  const bytes name = ascii("LAME3.100");
  std::copy(name.begin(), name.end(), stream.begin() + static_cast<std::ptrdiff_t>(at));
  put_big_endian(at + 28, music_length, 4);

  const auto tag = reference::find_info_tag(reference::frame_at(stream, 0));
  if (!tag || tag->extension != at) throw std::invalid_argument("no room for an Info tag in the first frame");
  const auto music_crc = reference::music_crc(stream, 0, *tag);
  // The music length counts from the start of the first frame, so one shorter than that frame
  // throws here as well.
  if (!music_crc) throw std::invalid_argument("the music length reaches past the stream");
  put_big_endian(tag->music_crc_at(), *music_crc, 2);
  put_big_endian(tag->tag_crc_at(), reference::crc16_arc(reference::byte_view(stream).first(tag->tag_crc_at())), 2);
  return stream;
}

// The size bytes are not derived from body_length, so a test can make the two disagree.
bytes id3v2_tag(const std::array<std::uint8_t, 4>& size_bytes, std::size_t body_length, std::uint8_t flags) {
  bytes out = ascii("ID3");
  out.push_back(3);
  out.push_back(0);
  out.push_back(flags);
  out.insert(out.end(), size_bytes.begin(), size_bytes.end());
  out.resize(out.size() + body_length, 0);
  return out;
}

bytes rmp3_header(std::uint32_t data_size) {
  // The 12 bytes are "RMP3", "data" and the data size field: 100 bytes of data give a RIFF size of
  // 112.
  return ascii("RIFF") + le32(data_size + 12) + ascii("RMP3") + ascii("data") + le32(data_size);
}

bytes wave_format_part(const wave_layout& w) {
  // The format chunk has 18 fixed bytes, counting the extra-size field itself, so the default 12
  // extra bytes make it 30. The RIFF size stays 0 whatever follows.
  bytes out = ascii("RIFF") + le32(0) + ascii("WAVE") + ascii("fmt ") + le32(18u + w.extra_size) + le16(w.format_tag) +
              le16(2) + le32(44100) + le32(16000) + le16(1) + le16(0) + le16(w.extra_size);
  out.resize(out.size() + w.extra_size, 0x01);
  return out;
}

bytes wave_header(const wave_layout& w) {
  bytes out = wave_format_part(w);
  if (w.fact) out = out + ascii("fact") + le32(4) + le32(123456);
  return out + ascii("data") + le32(w.data_size);
}

}  // namespace tessik::test
