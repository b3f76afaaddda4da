// SPDX-License-Identifier: MIT
// The first frame, edited in a copy of its first bytes and written back
// last, once every other frame is in place: a walk that fails or is
// stopped leaves its header as it was, and running the same command
// again finishes the edit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/file_stream.hpp"
#include "mpeg/info_tag.hpp"

namespace tessik {

struct first_frame_copy {
  std::int64_t offset;
  std::uint8_t before[INFO_TAG_REACH];
  std::uint8_t after[INFO_TAG_REACH];
  std::size_t size;  // of the bytes copied; none past the frame, the file or the MPEG data

  // Takes the first size bytes of view, which stands at offset.
  void take(const std::uint8_t* view, std::size_t view_size);
  // Writes back what changed: the Info tag's CRCs first, then the header
  // with its CRC word.
  void write(file_stream& stream) const;
  // Writes back what bytes changed against before past the header and its
  // CRC word: the Info tag's music CRC and tag CRC. Gives the failure.
  failure write_tag(file_stream& stream, const std::uint8_t* bytes) const;

 private:
  // The header and its CRC word, and 2 bytes after it as they were read,
  // where the copy holds 8 bytes: what one store writes.
  std::size_t head() const { return size >= 8 ? 8 : 4; }
};

}  // namespace tessik
