// SPDX-License-Identifier: MIT
// JSON Lines: one JSON object a line, its members in the order they are
// given, so that each line of a program's output has its keys in the same
// order.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessik {

// A JSON string of the bytes: UTF-8 as it is, control characters, quotes
// and backslashes escaped, and each byte that is no part of a UTF-8
// character as \udcXX, as Python's surrogateescape reads it back.
void append_json_string(std::string& out, std::string_view bytes);

class json_line_writer {
 public:
  void text(std::string_view key, std::string_view value) {
    append_key(key);
    append_json_string(out_, value);
  }
  template <class Integer>
  void number(std::string_view key, Integer value) {
    append_key(key);
    append_number(value);
  }
  template <std::size_t N>
  void numbers(std::string_view key, const std::array<std::uint64_t, N>& values) {
    append_key(key);
    out_ += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) out_ += ',';
      append_number(values[i]);
    }
    out_ += ']';
  }
  // With this many digits after the point, never in exponent form.
  void fixed(std::string_view key, double value, int digits);
  void boolean(std::string_view key, bool value);
  void null(std::string_view key);

  // The object and its line end.
  std::string finish() &&;

 private:
  void append_key(std::string_view key);
  template <class Integer>
  void append_number(Integer value) {
    char text[32];
    out_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }

  std::string out_ = "{";
};

// The first members of a file's line: its path and status, and where the
// status is a failure (below 0), its error, after which the line ends.
// Gives whether the line goes on.
inline bool file_line_head(json_line_writer& line, std::string_view path, int status, std::string_view error) {
  line.text("path", path);
  line.number("status", status);
  if (status >= 0) return true;
  line.text("error", error);
  return false;
}

}  // namespace tessik
