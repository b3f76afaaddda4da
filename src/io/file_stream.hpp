// The one stream through which the program reads and writes a file: a
// position that seeks move, and reads and writes at that position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/raw_file.hpp"

namespace tessik {

enum class seek_from { start, current, end };

class file_stream {
 public:
  explicit file_stream(std::unique_ptr<raw_file> file) : file_(std::move(file)) {}
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  file_stream(file_stream&&) noexcept = default;
  file_stream& operator=(file_stream&&) noexcept = default;
  ~file_stream();

  // Reads up to size bytes at the position and moves past them. A count
  // below size with error 0 means the file ended.
  io_result read(std::uint8_t* buffer, std::size_t size);
  // Writes size bytes at the position and moves past them.
  int write(const std::uint8_t* data, std::size_t size);
  // Moves the position; a position before the start of the file is EINVAL.
  int seek(std::int64_t offset, seek_from from);
  std::int64_t tell() const { return position_; }
  // Closes the file; reports the first error that the close brings to light.
  int close();

 private:
  std::unique_ptr<raw_file> file_;
  std::int64_t position_ = 0;
};

}  // namespace tessik
