// SPDX-License-Identifier: MIT
#include "support/reference_scan.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace tessik::test::reference {
namespace {

bool text_at(byte_view file, std::size_t at, std::string_view text) {
  return at + text.size() <= file.size() && std::memcmp(file.data() + at, text.data(), text.size()) == 0;
}

// Little-endian, the bytes past the end of the file read as zero.
std::uint32_t le(byte_view file, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = v << 8 | (at + i < file.size() ? file[at + i] : 0);
  return v;
}

// The length of an ID3v2 tag at offset at: its 10-byte header and the
// syncsafe size; 0 without a tag.
std::size_t id3v2_length(byte_view file, std::size_t at) {
  if (!text_at(file, at, "ID3") || at + 4 > file.size()) return 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < 4; ++i) size = size << 7 | (at + 6 + i < file.size() ? file[at + 6 + i] & 0x7F : 0);
  return 10 + size;
}

// Where a bare stream's MPEG data ends: before an ID3v1 tag in the last 128
// bytes, and before an APEv2 tag whose footer ends there or at the end of
// the file, when that tag begins at or after the first frame.
std::size_t before_trailing_tags(byte_view file, std::size_t first) {
  auto end = static_cast<std::int64_t>(file.size());
  if (end >= 128 && text_at(file, static_cast<std::size_t>(end - 128), "TAG")) end -= 128;
  if (end >= 32 && text_at(file, static_cast<std::size_t>(end - 32), "APETAGEX")) {
    const auto footer = static_cast<std::size_t>(end - 32);
    const std::int64_t size = le(file, footer + 12, 4);  // the items and the footer
    const bool with_header = (le(file, footer + 20, 4) >> 31) != 0;
    const std::int64_t start = end - size - (with_header ? 32 : 0);
    if (size >= 32 && start >= static_cast<std::int64_t>(first)) end = start;
  }
  return static_cast<std::size_t>(end);
}

std::size_t side_information_length(const header_fields& h) {
  const bool mono = h.mode == 3;
  return h.version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// A Layer III frame that holds "Xing" or "Info" and its flags after the
// side information: decoders play no audio of it.
bool holds_xing(byte_view frame) {
  if (frame.size() < 4 || fields_of(frame).layer != 3) return false;
  const std::size_t at = 4 + side_information_length(fields_of(frame));
  return at + 8 <= frame.size() && (text_at(frame, at, "Xing") || text_at(frame, at, "Info"));
}

// The frame with another value of its flag bits: m gives the change of the
// private bit (bit 0) and of header byte 3's emphasis, original and
// copyright bits (bits 1 to 4).
std::vector<std::uint8_t> with_flags_changed(byte_view frame, unsigned m) {
  std::vector<std::uint8_t> copy(frame.begin(), frame.end());
  copy[2] ^= static_cast<std::uint8_t>(m & 1);
  copy[3] ^= static_cast<std::uint8_t>(m >> 1);
  return copy;
}

// A protected frame's CRC word, the frame cut to what lies in the data.
check frame_crc_check(byte_view frame) {
  const auto bits = protected_bits(frame);
  if (!bits) return check::none;
  const std::uint16_t right = frame_crc(frame, *bits), stored = stored_crc(frame);
  if (right == stored) return check::ok;
  // The CRC of another value of the flags, and the CRC word as a write cut
  // between its two bytes leaves it: only the second byte differs.
  for (unsigned m = 1; m < 32; ++m) {
    const auto error = static_cast<std::uint16_t>(right ^ stored);
    const auto change = static_cast<std::uint16_t>(right ^ frame_crc(with_flags_changed(frame, m), *bits));
    if (error == change || error == (change & 0x00FF)) return check::torn;
  }
  return check::wrong;
}

check tag_crc_check(byte_view frame, const info_tag& tag) {
  if (tag_crc_verifies(frame, tag)) return check::ok;
  // Another value of the flags, with the CRC word as it stands or, in a
  // protected frame, as it stood for the other flags (whole, or in its
  // second byte only).
  // Taken apart once: mingw's GCC takes the optional read in the loop for
  // one that may be uninitialised.
  const auto found = fields_of(frame).crc_word ? protected_bits(frame) : std::nullopt;
  const bool protected_frame = found.has_value();
  const auto bits = found.value_or(0);
  for (unsigned m = 1; m < 32; ++m) {
    std::vector<std::uint8_t> copy = with_flags_changed(frame, m);
    if (tag_crc_verifies(copy, tag)) return check::torn;
    if (!protected_frame) continue;
    const auto change = static_cast<std::uint16_t>(frame_crc(frame, bits) ^ frame_crc(copy, bits));
    for (const std::uint16_t word_change : {change, static_cast<std::uint16_t>(change & 0x00FF)}) {
      std::vector<std::uint8_t> word = copy;
      word[4] ^= static_cast<std::uint8_t>(word_change >> 8);
      word[5] ^= static_cast<std::uint8_t>(word_change);
      if (tag_crc_verifies(word, tag)) return check::torn;
    }
  }
  return check::wrong;
}

}  // namespace

std::optional<data_span> data_span_of(byte_view file) {
  std::size_t content = 0;
  std::optional<std::size_t> chunk_size;
  if (text_at(file, 0, "RIFF")) {
    if (text_at(file, 8, "RMP3") && text_at(file, 12, "data")) {
      content = 20;
    } else if (text_at(file, 8, "WAVE") && le(file, 20, 2) == 85) {
      const std::size_t chunk = 38 + le(file, 36, 2);
      if (text_at(file, chunk, "data")) {
        content = chunk + 8;
      } else if (text_at(file, chunk, "fact") && text_at(file, chunk + 12, "data")) {
        content = chunk + 20;
      } else {
        return std::nullopt;
      }
    } else {
      return std::nullopt;
    }
    chunk_size = le(file, content - 4, 4);
  }
  const std::size_t first = content + id3v2_length(file, content);
  if (first + 4 > file.size() || !has_sync(file.subspan(first, 4))) return std::nullopt;
  if (chunk_size) return data_span{first, std::min(file.size(), content + *chunk_size)};
  return data_span{first, before_trailing_tags(file, first)};
}

scan_counts scan(byte_view file, std::size_t first, std::size_t data_end) {
  scan_counts c;
  c.data_end = data_end;
  const header_fields first_fields = fields_of(file.subspan(first, 4));
  for (std::size_t at = first;;) {
    if (at != first) {
      if (at + 4 > data_end) {
        c.end = chain_end::data_end;
        c.end_offset = data_end;
        break;
      }
      if (!has_sync(file.subspan(at, 4))) {
        c.end = chain_end::no_sync;
        c.end_offset = at;
        break;
      }
    }
    const byte_view header = file.subspan(at, 4);
    const header_fields h = fields_of(header);
    const std::optional<std::size_t> length = frame_length(header);
    // The frame's bytes inside the data; its header alone without a length.
    const byte_view frame = file.subspan(at, length ? std::min(*length, std::max(data_end, at + 4) - at) : 4);
    ++c.frames;
    ++c.private_bit[static_cast<std::size_t>(h.private_bit)];
    ++c.copyright[static_cast<std::size_t>(h.copyright)];
    ++c.original[static_cast<std::size_t>(h.original)];
    ++c.emphasis[static_cast<std::size_t>(h.emphasis)];
    if (!c.first_differing && flag_code(h) != flag_code(first_fields)) c.first_differing = at;
    if (h.crc_word) {
      ++c.crc_frames;
      const int kbps = bitrate_kbps(header).value_or(0);
      const bool mono = h.mode == 3;
      if (length && h.version == 3 && h.layer == 2 &&
          (mono ? kbps >= 224 : kbps == 32 || kbps == 48 || kbps == 56 || kbps == 80)) {
        ++c.crc_without_table;
      }
      switch (length ? frame_crc_check(frame) : check::none) {
        case check::ok: ++c.crc_ok; break;
        case check::torn: ++c.crc_torn; break;
        case check::wrong: ++c.crc_wrong; break;
        case check::none: ++c.crc_unchecked; break;
      }
    }
    if (at == first && length) {
      const auto tag = find_info_tag(frame);
      if (tag && tag->tag_crc != 0) {
        c.info_tag = tag_crc_check(frame, *tag);
        const auto music = music_crc(file, first, *tag);
        c.music_crc = music && *music == tag->music_crc ? check::ok : check::wrong;
      }
    }
    if (!length) {
      c.end = chain_end::no_length;
      c.end_offset = at;
      break;
    }
    if (at != first && holds_xing(frame)) {
      ++c.joins;
      const auto tag = find_info_tag(frame);
      if (tag && tag->tag_crc != 0 && (!tag_crc_verifies(frame, *tag) || music_crc(file, at, *tag) != tag->music_crc)) {
        ++c.joins_wrong;
      }
    }
    if (!holds_xing(frame)) {
      const int samples = samples_per_frame(h);
      c.samples += static_cast<std::uint64_t>(samples);
      c.seconds += static_cast<double>(samples) / *sampling_rate_hz(h);
      const int kbps = *bitrate_kbps(header);
      c.bitrate_min = c.bitrate_min == 0 ? kbps : std::min(c.bitrate_min, kbps);
      c.bitrate_max = std::max(c.bitrate_max, kbps);
    }
    if (at + *length > data_end) c.last_frame_cut = true;
    at += *length;
  }
  return c;
}

}  // namespace tessik::test::reference
