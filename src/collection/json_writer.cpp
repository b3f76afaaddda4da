// SPDX-License-Identifier: MIT
#include "collection/json_writer.hpp"

#include <utility>

namespace tessik {
namespace {

// Builds a JSON object as text in one string, and turns arbitrary bytes into JSON strings. Each
// member starts with append_key, which sets the commas, and its value follows; finish closes the
// object and moves the string out, so it comes last. append_json_string asks utf8_length at each
// position whether to take a whole character or escape a single byte.
constexpr char HEX[] = "0123456789abcdef";

// The length of the UTF-8 character that starts at text[at], or 0 when no
// valid one does (a stray continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF, a character cut short).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead < 0x80) return 1;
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
  // Must come before the reads of the later bytes, which byte() does not check against the end.
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void append_escape(std::string& out, unsigned code) {
  out += "\\u";
  // Highest four bits first: 0x1F gives 001f.
  for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(code >> shift) & 0xF];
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
      out.append(bytes.substr(i, length));
    }
    i += length;
  }
  out += '"';
}

void json_line_writer::fixed(std::string_view key, double value, int digits) {
  append_key(key);
  char text[64];
  out_.append(text, std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits).ptr);
}

void json_line_writer::boolean(std::string_view key, bool value) {
  append_key(key);
  out_ += value ? "true" : "false";
}

void json_line_writer::null(std::string_view key) {
  append_key(key);
  out_ += "null";
}

std::string json_line_writer::finish() && {
  out_ += "}\n";
  return std::move(out_);
}

void json_line_writer::append_key(std::string_view key) {
  // out_ starts as "{", so a size above 1 means a member is already there and a comma is due. The
  // key is written unescaped and must need no escaping.
  out_ += out_.size() > 1 ? ",\"" : "\"";
  out_ += key;
  out_ += "\":";
}

}  // namespace tessik
