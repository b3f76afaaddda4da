// The one stream through which the program reads and writes a file.
//
// It keeps a window of the file in memory: one read fills it, seeks inside
// it only move the position, reads are served from it and writes patch it.
// The span from the first to the last byte that a write really changed goes
// back to the file in one write before the window moves on, and at close.
// Bytes inside that span that no write changed are written back as they
// were read; nothing outside it is ever written. Memory use is the window,
// whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/raw_file.hpp"

namespace tessik {

enum class seek_from { start, current, end };

// A window of 128 KiB keeps each system call large while the copy stays in
// the processor's cache; larger windows measured slower.
inline constexpr std::size_t UPDATE_WINDOW = 128 * 1024;
// The report pass reads a few fields near the start of the file.
inline constexpr std::size_t PROBE_WINDOW = 4 * 1024;

class file_stream {
 public:
  file_stream(std::unique_ptr<raw_file> file, std::size_t window_size);
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  file_stream(file_stream&&) noexcept = default;
  file_stream& operator=(file_stream&&) noexcept = default;
  ~file_stream();

  // Reads up to size bytes at the position and moves past them. A count
  // below size with error 0 means the file ended.
  io_result read(std::uint8_t* buffer, std::size_t size);
  // Writes size bytes at the position and moves past them. An error may
  // also come from writing back an earlier window's changes.
  int write(const std::uint8_t* data, std::size_t size);
  // Moves the position; a position before the start of the file is EINVAL.
  int seek(std::int64_t offset, seek_from from);
  std::int64_t tell() const { return position_; }
  // Writes back what is pending and closes the file; gives the first error.
  int close();

 private:
  bool window_holds(std::int64_t position, std::size_t size) const;
  int load_window_at(std::int64_t position);
  int write_back();

  std::unique_ptr<raw_file> file_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t capacity_;
  std::int64_t position_ = 0;
  std::int64_t window_start_ = 0;
  std::size_t window_length_ = 0;  // bytes of the file in the window
  std::size_t changed_begin_ = 0;  // the changed span, as window indexes;
  std::size_t changed_end_ = 0;    // empty when begin == end
};

}  // namespace tessik
