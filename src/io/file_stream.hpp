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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "io/raw_file.hpp"

namespace tessik {

enum class seek_from { start, current, end };

// 64 KiB keeps system calls few while the window stays in the processor's
// cache between the read that fills it and the write that empties it; from
// 128 KiB up, small files measured slower (bench/run.sh).
inline constexpr std::size_t UPDATE_WINDOW = 64 * 1024;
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
  io_result read(std::uint8_t* buffer, std::size_t size) {
    if (!window_holds(position_, size)) return read_beyond_window(buffer, size);
    std::memcpy(buffer, window_.get() + (position_ - window_start_), size);
    position_ += static_cast<std::int64_t>(size);
    return {size, 0};
  }
  // Writes size bytes at the position and moves past them. An error may
  // also come from writing back an earlier window's changes.
  int write(const std::uint8_t* data, std::size_t size) {
    if (!window_holds(position_, size)) return write_beyond_window(data, size);
    patch_window(static_cast<std::size_t>(position_ - window_start_), data, size);
    position_ += static_cast<std::int64_t>(size);
    return 0;
  }
  // Moves the position; a position before the start of the file is EINVAL.
  int seek(std::int64_t offset, seek_from from) {
    if (from == seek_from::current && file_ && offset >= -position_ && offset <= INT64_MAX - position_) {
      position_ += offset;
      return 0;
    }
    return seek_from_anywhere(offset, from);
  }
  std::int64_t tell() const { return position_; }
  // Writes back what is pending and closes the file; gives the first error.
  int close();

 private:
  // The frame walk stays inside the window for all but one frame in
  // hundreds, so that path is kept small and inline.
  bool window_holds(std::int64_t position, std::size_t size) const {
    return window_length_ != 0 && position >= window_start_ &&
           static_cast<std::uint64_t>(position - window_start_) + size <= window_length_;
  }
  // Copies data over the window, widening the changed span by the bytes
  // that really differ.
  void patch_window(std::size_t offset, const std::uint8_t* data, std::size_t size) {
    std::uint8_t* const at = window_.get() + offset;
    std::size_t first = 0;
    std::size_t last = 0;
    if (size == 4 && std::endian::native == std::endian::little) {
      // A frame header: compare it as one word.
      std::uint32_t old_word, new_word;
      std::memcpy(&old_word, at, 4);
      std::memcpy(&new_word, data, 4);
      const std::uint32_t differ = old_word ^ new_word;
      if (differ == 0) return;
      std::memcpy(at, data, 4);
      first = static_cast<std::size_t>(std::countr_zero(differ)) / 8;
      last = 3 - static_cast<std::size_t>(std::countl_zero(differ)) / 8;
    } else {
      while (first < size && at[first] == data[first]) ++first;
      if (first == size) return;
      last = size - 1;
      while (at[last] == data[last]) --last;
      for (std::size_t i = first; i <= last; ++i) at[i] = data[i];
    }
    if (offset + first < changed_begin_) changed_begin_ = offset + first;
    if (offset + last + 1 > changed_end_) changed_end_ = offset + last + 1;
  }
  int seek_from_anywhere(std::int64_t offset, seek_from from);
  io_result read_beyond_window(std::uint8_t* buffer, std::size_t size);
  int write_beyond_window(const std::uint8_t* data, std::size_t size);
  int load_window_at(std::int64_t position);
  int write_back();

  std::unique_ptr<raw_file> file_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t capacity_;
  std::int64_t position_ = 0;
  std::int64_t window_start_ = 0;
  std::size_t window_length_ = 0;  // bytes of the file in the window
  std::size_t changed_begin_ = SIZE_MAX;  // the changed span, as window
  std::size_t changed_end_ = 0;           // indexes; empty unless begin < end
};

}  // namespace tessik
