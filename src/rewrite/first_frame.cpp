// SPDX-License-Identifier: MIT
#include "rewrite/first_frame.hpp"

#include <algorithm>
#include <cstring>

#include "common/failure.hpp"

namespace tessik {

void first_frame_copy::take(const std::uint8_t* view, std::size_t view_size) {
  size = std::min(view_size, INFO_TAG_REACH);
  std::memcpy(before, view, size);
  std::memcpy(after, view, size);
}

void first_frame_copy::write(file_stream& stream) const {
  std::size_t begin = 0;
  while (begin < size && before[begin] == after[begin]) ++begin;
  if (begin == size) return;
  std::size_t end = size;
  while (before[end - 1] == after[end - 1]) --end;
  if (!stream.mapped()) {
    must(stream.write_at(offset + static_cast<std::int64_t>(begin), after + begin, end - begin));
    return;
  }
  // The header and its CRC word, with 2 bytes as they were read: 8 bytes
  // never pass the data, which holds every byte of size.
  const std::size_t head = size >= 8 ? 8 : 4;
  if (begin < head) must(stream.write_at(offset, after, head));
  // What changed past it, the Info tag's music CRC and tag CRC, 4 bytes
  // that lie side by side.
  std::size_t from = std::max(begin, head);
  while (from < end && before[from] == after[from]) ++from;
  if (from >= end) return;
  if (end - from <= 4 && size >= 4) {
    const std::size_t at = std::min(from, size - 4);
    must(stream.write_at(offset + static_cast<std::int64_t>(at), after + at, 4));
  } else {
    must(stream.write_at(offset + static_cast<std::int64_t>(from), after + from, end - from));
  }
}

}  // namespace tessik
