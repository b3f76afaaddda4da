// The two passes over the start of a file. The report pass tells the user
// what it finds; the update pass prints only errors. In both, a read or seek
// that fails is thrown as stream_failure; a read cut short by the end of the
// file is no failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "io/file_stream.hpp"
#include "io/stream_failure.hpp"

namespace tessik {

enum class locate_mode { report, update };

// Reads up to size bytes; gives the count read. Bytes not read are zero.
inline std::size_t read_some(file_stream& stream, std::uint8_t* buffer, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) buffer[i] = 0;
  const io_result r = stream.read(buffer, size);
  must(r.error);
  return r.count;
}

inline void seek_by(file_stream& stream, std::int64_t offset, seek_from from) { must(stream.seek(offset, from)); }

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

inline four_cc read_four_cc(file_stream& stream) {
  four_cc code{};
  code.complete = read_some(stream, code.bytes, 4) == 4;
  return code;
}

}  // namespace tessik
