// SPDX-License-Identifier: MIT
#include "locate/id3v2.hpp"

#include <charconv>

#include "common/texts.hpp"

namespace tessik {
namespace {

void print_tag_length(console& con, std::int64_t length) {
  char line[64];
  char* p = line;
  for (const char c : texts::ID3V2_SIZE_BEFORE) *p++ = c;
  p = std::to_chars(p, line + sizeof line, length).ptr;
  for (const char c : texts::ID3V2_SIZE_AFTER) *p++ = c;
  con.out({line, static_cast<std::size_t>(p - line)});
}

}  // namespace

std::int64_t skip_id3v2_tag(file_cursor& at, locate_mode mode, console& con) {
  const std::int64_t tag_start = at.offset();
  std::uint8_t start[4];
  const std::size_t got = at.read(start, 4);
  at.move_to(tag_start);
  if (got < 4 || start[0] != 'I' || start[1] != 'D' || start[2] != '3') return 0;

  if (mode == locate_mode::report) con.out(texts::HAS_ID3V2);
  at.move_to(tag_start + 6);
  // A file that ends inside the size field gives the bytes that are there,
  // in their places, the missing ones as zero.
  std::uint8_t size_field[4];
  at.read(size_field, 4);
  const std::int64_t tag_size = decode_id3v2_size(size_field);
  if (mode == locate_mode::report) print_tag_length(con, tag_size + 10);
  at.move_to(tag_start + 10 + tag_size);
  return tag_size + 10;
}

}  // namespace tessik
