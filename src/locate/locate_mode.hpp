// SPDX-License-Identifier: MIT
// The two passes over the start of a file, and the cursor they read it
// with. The report pass notes what it finds on the way, for the user; the
// update pass only measures. In both, a read that fails is thrown as a
// failure of the file; a read cut short by the end of the file is no
// failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/failure.hpp"
#include "io/file_stream.hpp"

namespace tessik {

enum class locate_mode { report, update };

// Four bytes read as a code. A read cut short by the end of the file
// matches nothing.
struct four_cc {
  std::uint8_t bytes[4];
  bool complete;

  bool is(std::string_view code) const {
    if (!complete) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (bytes[i] != static_cast<std::uint8_t>(code[i])) return false;
    }
    return true;
  }
};

// Reads the fixed fields of a file one after the other, by positioned
// reads of the stream.
class file_cursor {
 public:
  explicit file_cursor(file_stream& stream, std::int64_t offset = 0) : stream_(stream), offset_(offset) {}

  // Reads up to size bytes and moves past them; gives the count read.
  // Bytes not read are zero.
  std::size_t read(std::uint8_t* buffer, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) buffer[i] = 0;
    const read_result r = stream_.read_at(offset_, buffer, size);
    throw_if(r.error);
    offset_ += static_cast<std::int64_t>(r.count);
    return r.count;
  }
  four_cc read_four_cc() {
    four_cc code{};
    code.complete = read(code.bytes, 4) == 4;
    return code;
  }
  void skip(std::int64_t count) { offset_ += count; }
  void move_to(std::int64_t offset) { offset_ = offset; }
  std::int64_t offset() const { return offset_; }
  file_stream& stream() { return stream_; }

 private:
  file_stream& stream_;
  std::int64_t offset_;
};

}  // namespace tessik
