// SPDX-License-Identifier: MIT
#include "locate/id3v2.hpp"

namespace tessik {

std::int64_t skip_id3v2_tag(file_cursor& at, findings& found) {
  const std::int64_t tag_start = at.offset();
  std::uint8_t start[4];
  const std::size_t got = at.read(start, 4);
  at.move_to(tag_start);
  if (got < 4 || start[0] != 'I' || start[1] != 'D' || start[2] != '3') return 0;

  found.id3v2 = true;
  at.move_to(tag_start + 6);
  // A file that ends inside the size field gives the bytes that are there,
  // in their places, the missing ones as zero.
  std::uint8_t size_field[4];
  at.read(size_field, 4);
  const std::int64_t tag_size = decode_id3v2_size(size_field);
  found.id3v2_length = tag_size + 10;
  at.move_to(tag_start + 10 + tag_size);
  return tag_size + 10;
}

}  // namespace tessik
