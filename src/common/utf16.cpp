// SPDX-License-Identifier: MIT
#include "common/utf16.hpp"

#include <cstdint>

namespace tessik {
namespace {

// Converts between UTF-16 and UTF-8 one code point at a time. Both directions let a lone surrogate
// through as a three-byte sequence, so a file name survives the round trip; only to_valid_utf8
// replaces it. Malformed UTF-8 costs one byte per replacement, and is_utf8 relies on that length
// to detect it.
constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

void put_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void put_utf16(std::wstring& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<wchar_t>(c);
  } else {
    // U+1F600 less 0x10000 is 0xF600: its top bits 0x3D give 0xD83D, its low ten bits 0x200 give
    // 0xDE00.
    c -= 0x10000;
    out += static_cast<wchar_t>(0xD800 | c >> 10);
    out += static_cast<wchar_t>(0xDC00 | (c & 0x3FF));
  }
}

// The code point that starts at text[i], and its length in bytes; an
// encoded surrogate is accepted, anything else that is no shortest UTF-8
// sequence is one byte of REPLACEMENT.
char32_t next_code_point(std::string_view text, std::size_t i, std::size_t& length) {
  const auto lead = static_cast<std::uint8_t>(text[i]);
  // Stays 1 on every failure below, so the caller tries again at the very next byte.
  length = 1;
  if (lead < 0x80) return lead;
  std::size_t count;
  char32_t c;
  char32_t lowest;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    count = 2, c = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 3, c = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 4, c = lead & 0x07, lowest = 0x10000;
  } else {
    return REPLACEMENT;
  }
  if (i + count > text.size()) return REPLACEMENT;
  for (std::size_t k = 1; k < count; ++k) {
    const auto b = static_cast<std::uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) return REPLACEMENT;
    c = c << 6 | (b & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000,
  // past the last code point.
  if (c < lowest || c > 0x10FFFF) return REPLACEMENT;
  length = count;
  return c;
}

std::string utf8_of(std::wstring_view text, bool lone_surrogates_replaced) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = static_cast<char16_t>(text[i]);
    if (is_high_surrogate(c) && i + 1 < text.size() && is_low_surrogate(static_cast<char16_t>(text[i + 1]))) {
      // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment of i consumes the
      // low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00);
    } else if (lone_surrogates_replaced && (is_high_surrogate(c) || is_low_surrogate(c))) {
      c = REPLACEMENT;
    }
    put_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string to_utf8(std::wstring_view text) { return utf8_of(text, false); }

std::string to_valid_utf8(std::wstring_view text) { return utf8_of(text, true); }

// A U+FFFD really present in the text (EF BF BD) decodes with length 3 and so passes.
bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    // A replacement that stands for one byte is a byte that is no UTF-8.
    if (next_code_point(text, i, length) == REPLACEMENT && length == 1) return false;
    i += length;
  }
  return true;
}

std::wstring to_utf16(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length;
    put_utf16(out, next_code_point(text, i, length));
    i += length;
  }
  return out;
}

utf8_arguments::utf8_arguments(int argc, wchar_t* argv_utf16[]) {
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(to_utf8(argv_utf16[i]));
  // Pointers are taken only once words is complete: if it grew later, short strings stored inside
  // their objects would move and leave argv dangling.
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
}

}  // namespace tessik
