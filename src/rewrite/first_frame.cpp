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

// Two writes, the tag's CRCs first and the header last, copied or mapped
// alike. A kill between the two leaves the header as it was under a tag
// whose CRC is torn by exactly the header's flag change, which every rerun
// sets right, and the music CRC right. Copied, one write from the header to
// the tag could be cut at a page boundary with the header in and the tag
// not: the music CRC, which no rerun reads, would stay wrong.
void first_frame_copy::write(file_stream& stream) const {
  throw_if(write_tag(stream, after));
  const std::size_t head_size = std::min(head(), size);
  std::size_t begin = 0;
  while (begin < head_size && before[begin] == after[begin]) ++begin;
  if (begin == head_size) return;
  if (stream.writes_are_single_stores()) {
    // The header and CRC word by one store of 8 bytes, which a kill cannot
    // split: they never pass the data, which holds every byte of size.
    throw_if(stream.write_at(offset, after, head_size));
    return;
  }
  std::size_t end = head_size;
  while (before[end - 1] == after[end - 1]) --end;
  throw_if(stream.write_at(offset + static_cast<std::int64_t>(begin), after + begin, end - begin));
}

failure first_frame_copy::write_tag(file_stream& stream, const std::uint8_t* bytes) const {
  std::size_t from = head();
  while (from < size && before[from] == bytes[from]) ++from;
  if (from >= size) return {};
  std::size_t end = size;
  while (before[end - 1] == bytes[end - 1]) --end;
  // The music CRC and tag CRC lie side by side: one store of 4 bytes, where
  // a store is one.
  if (stream.writes_are_single_stores() && end - from <= 4 && size >= head() + 4) {
    const std::size_t at = std::max(head(), std::min(from, size - 4));
    return stream.write_at(offset + static_cast<std::int64_t>(at), bytes + at, 4);
  }
  return stream.write_at(offset + static_cast<std::int64_t>(from), bytes + from, end - from);
}

}  // namespace tessik
