// SPDX-License-Identifier: MIT
#include "scan_cli/json_lines.hpp"

#include <array>
#include <charconv>
#include <cstdint>

namespace tessik {
namespace {

constexpr char HEX[] = "0123456789abcdef";

// The length of the UTF-8 character that starts at text[at], or 0 when no
// valid one does (a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, a character cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // Indexes without a bounds check: at must lie inside text, and the bytes after the first may be
  // read only once the length is tested against text.size().
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so all
  // of them fall through to the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  // Only the second byte has a range that depends on the lead: 0xE0 0x80 is refused because low is
  // 0xA0 there. Later bytes take the full 0x80 to 0xBF.
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void append_escape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(code >> shift) & 0xF];
}

// to_chars takes no notice of the locale, so no grouping marks can break the JSON. The 32
// characters hold any 64-bit integer, which needs 20 at most with its sign.
template <class T>
void append_number(std::string& out, T value) {
  char text[32];
  out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Decides on the comma by length: out must hold just the opening brace before the first key, and
// anything longer means that a field came before. The key is copied without escaping, so it must
// need none.
void append_key(std::string& out, std::string_view key) {
  out += out.size() > 1 ? ",\"" : "\"";
  out += key;
  out += "\":";
}

template <class T>
void number_field(std::string& out, std::string_view key, T value) {
  append_key(out, key);
  append_number(out, value);
}

void text_field(std::string& out, std::string_view key, std::string_view value) {
  append_key(out, key);
  append_json_string(out, value);
}

// The place in the array is the field's value: emphasis [5,0,0,2] means five frames with value 0
// and two with value 3.
template <std::size_t N>
void counts_field(std::string& out, std::string_view key, const std::array<std::uint64_t, N>& counts) {
  append_key(out, key);
  out += '[';
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += ',';
    append_number(out, counts[i]);
  }
  out += ']';
}

// In this switch and the three after it, there is no default, so a compiler can warn when a new
// enumerator lacks a name; a value without a case gets the text after the switch.
std::string_view container_name(container_kind c) {
  switch (c) {
    case container_kind::bare: break;
    case container_kind::rmp3: return "rmp3";
    case container_kind::wave: return "wave";
  }
  return "bare";
}

std::string_view end_name(chain_end e) {
  switch (e) {
    case chain_end::data_end: break;
    case chain_end::no_sync: return "no_sync";
    case chain_end::no_length: return "no_length";
  }
  return "data_end";
}

std::string_view tag_name(tag_check t) {
  switch (t) {
    case tag_check::none: break;
    case tag_check::ok: return "ok";
    case tag_check::torn: return "torn";
    case tag_check::wrong: return "wrong";
  }
  return "none";
}

std::string_view music_name(music_check m) {
  switch (m) {
    case music_check::none: break;
    case music_check::ok: return "ok";
    case music_check::wrong: return "wrong";
  }
  return "none";
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  out += '"';
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = utf8_length(bytes, i);
    if (length == 0) {
      append_escape(out, 0xDC00 | c);
      ++i;
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      append_escape(out, c);
    } else {
      // Copies the whole character. The tests above look at its first byte alone, which is enough
      // because a longer character starts at 0xC2 or higher.
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  out += '"';
}

std::string json_line(const file_outcome& o) {
  std::string out = "{";
  text_field(out, "path", o.path);
  number_field(out, "status", o.status);
  // A failed file has no findings to report, so its object closes after the reason. Readers must
  // look at status before they expect the other keys.
  if (o.status < 0) {
    text_field(out, "error", o.reason);
    out += "}\n";
    return out;
  }
  const scan_findings& s = o.found;
  text_field(out, "container", container_name(s.found.container));
  // Gives 0 both when there is no ID3v2 tag and when its length is not positive, so the key is
  // always a number.
  number_field(out, "id3v2_size", s.found.id3v2 && s.found.id3v2_length > 0 ? s.found.id3v2_length : 0);
  number_field(out, "first_frame", s.found.first_frame);
  number_field(out, "data_end", s.data_end);
  number_field(out, "frames", s.frames);
  text_field(out, "end", end_name(s.end));
  number_field(out, "end_offset", s.end_offset);
  // Written by hand, as to_chars does not accept a bool.
  append_key(out, "last_frame_cut");
  out += s.last_frame_cut ? "true" : "false";
  counts_field(out, "private", s.private_bit);
  counts_field(out, "copyright", s.copyright);
  counts_field(out, "original", s.original);
  counts_field(out, "emphasis", s.emphasis);
  append_key(out, "first_differing");
  // The -1 for "none" becomes null, so that a reader cannot take it for an offset.
  if (s.first_differing < 0) {
    out += "null";
  } else {
    append_number(out, s.first_differing);
  }
  number_field(out, "crc_frames", s.crc_frames);
  number_field(out, "crc_ok", s.crc_ok);
  number_field(out, "crc_torn", s.crc_torn);
  number_field(out, "crc_wrong", s.crc_wrong);
  number_field(out, "crc_unchecked", s.crc_unchecked);
  text_field(out, "info_tag", tag_name(s.info_tag));
  text_field(out, "music_crc", music_name(s.music_crc));
  number_field(out, "samples", s.samples);
  append_key(out, "seconds");
  char text[64];
  // Fixed notation with six decimals, never an exponent: half a second is 0.500000.
  out.append(text, std::to_chars(text, text + sizeof text, s.seconds, std::chars_format::fixed, 6).ptr);
  number_field(out, "bitrate_min", s.bitrate_min);
  number_field(out, "bitrate_max", s.bitrate_max);
  out += "}\n";
  return out;
}

}  // namespace tessik
