// SPDX-License-Identifier: MIT
#include "io/file_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file_errors.hpp"

namespace tessik {

file_stream::file_stream(std::unique_ptr<raw_file> file, std::size_t window_size)
    : file_(std::move(file)),
      capacity_(std::max(SMALLEST_WINDOW, std::min(window_size, file_->window_limit()))) {}

file_stream::~file_stream() { close(); }

int file_stream::room_for(std::uint64_t end) {
  if (kept_size_ < 0) return 0;
  std::uint64_t size = 0;
  if (const int error = file_->size(size)) return error;
  return end > size ? file_errors::FILE_SHRANK : 0;
}

int file_stream::write_back() {
  if (changed_end_ <= changed_begin_) return 0;
  const std::size_t begin = changed_begin_;
  const std::size_t length = changed_end_ - changed_begin_;
  changed_begin_ = SIZE_MAX;
  changed_end_ = 0;
  const auto at = static_cast<std::uint64_t>(window_start_) + begin;
  if (const int error = room_for(at + length)) return error;
  return file_->write_at(at, window_.get() + begin, length);
}

int file_stream::load_window_at(std::int64_t position) {
  if (const int error = write_back()) return error;
  if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
  const io_result r = file_->read_at(static_cast<std::uint64_t>(position), window_.get(), capacity_);
  window_start_ = position;
  window_length_ = r.error == 0 ? r.count : 0;
  window_to_end_ = r.error == 0 && r.count < capacity_;
  if (r.error != 0) return r.error;
  if (window_to_end_ && position + static_cast<std::int64_t>(r.count) < kept_size_) {
    window_length_ = 0;
    return file_errors::FILE_SHRANK;
  }
  return 0;
}

io_result file_stream::read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, EBADF};
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t want = std::min(size - done, capacity_);
    // A read that would cross the window's end starts a new window.
    if (!window_holds(at, want)) {
      if (const int error = load_window_at(at)) return {done, error};
      if (window_length_ == 0) break;  // end of file
    }
    const auto from = static_cast<std::size_t>(at - window_start_);
    const std::size_t take = std::min(want, window_length_ - from);
    std::memcpy(buffer + done, window_.get() + from, take);
    done += take;
    if (take < want) break;  // end of file
  }
  return {done, 0};
}

int file_stream::keep_size(std::int64_t& size) {
  if (!file_) return EBADF;
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return error;
  kept_size_ = static_cast<std::int64_t>(now);
  size = kept_size_;
  return 0;
}

int file_stream::view_at(std::int64_t position, std::size_t at_least, window_view& view) {
  if (!file_) return EBADF;
  const bool inside = window_length_ != 0 && position >= window_start_ &&
                      position <= window_start_ + static_cast<std::int64_t>(window_length_);
  if (!inside || (!window_to_end_ && !window_holds(position, at_least))) {
    if (const int error = load_window_at(position)) return error;
  }
  const auto offset = static_cast<std::size_t>(position - window_start_);
  view.bytes = window_.get() + offset;
  view.size = window_length_ - std::min(offset, window_length_);
  view.to_end = window_to_end_;
  return 0;
}

int file_stream::write_at(std::int64_t position, const std::uint8_t* data, std::size_t size) {
  if (!file_) return EBADF;
  if (const int error = write_back()) return error;
  const auto at = static_cast<std::uint64_t>(position);
  if (const int error = room_for(at + size)) return error;
  if (const int error = file_->write_at(at, data, size)) return error;
  // The window's copy follows the file.
  const std::int64_t end = position + static_cast<std::int64_t>(size);
  const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_length_);
  const std::int64_t from = std::max(position, window_start_);
  const std::int64_t to = std::min(end, window_end);
  if (from < to) {
    std::memcpy(window_.get() + (from - window_start_), data + (from - position), static_cast<std::size_t>(to - from));
  }
  return 0;
}

int file_stream::close() {
  if (!file_) return 0;
  const int write_error = write_back();
  const int close_error = file_->close();
  file_.reset();
  window_.reset();
  window_length_ = 0;
  return write_error != 0 ? write_error : close_error;
}

std::unique_ptr<raw_file> file_stream::release() {
  window_.reset();
  window_length_ = 0;
  return std::move(file_);
}

}  // namespace tessik
