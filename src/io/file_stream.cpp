#include "io/file_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace tessik {

file_stream::file_stream(std::unique_ptr<raw_file> file, std::size_t window_size)
    : file_(std::move(file)), capacity_(std::max<std::size_t>(1, std::min(window_size, file_->window_limit()))) {}

file_stream::~file_stream() { close(); }

int file_stream::write_back() {
  if (changed_end_ <= changed_begin_) return 0;
  const std::size_t begin = changed_begin_;
  const std::size_t length = changed_end_ - changed_begin_;
  changed_begin_ = SIZE_MAX;
  changed_end_ = 0;
  return file_->write_at(static_cast<std::uint64_t>(window_start_) + begin, window_.get() + begin, length);
}

int file_stream::load_window_at(std::int64_t position) {
  if (const int error = write_back()) return error;
  if (!window_) window_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
  const io_result r = file_->read_at(static_cast<std::uint64_t>(position), window_.get(), capacity_);
  window_start_ = position;
  window_length_ = r.error == 0 ? r.count : 0;
  return r.error;
}

io_result file_stream::read_beyond_window(std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, EBADF};
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, capacity_);
    // A read that would cross the window's end starts a new window, so the
    // bytes it reads, and the write that may follow, lie in one window.
    if (!window_holds(position_, want)) {
      if (const int error = load_window_at(position_)) return {done, error};
      if (window_length_ == 0) break;  // end of file
    }
    const auto offset = static_cast<std::size_t>(position_ - window_start_);
    const std::size_t take = std::min(want, window_length_ - offset);
    std::memcpy(buffer + done, window_.get() + offset, take);
    done += take;
    position_ += static_cast<std::int64_t>(take);
    if (take < want) break;  // end of file
  }
  return {done, 0};
}

int file_stream::write_beyond_window(const std::uint8_t* data, std::size_t size) {
  if (!file_) return EBADF;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(size - done, capacity_);
    if (!window_holds(position_, want)) {
      if (const int error = load_window_at(position_)) return error;
      if (window_length_ < want) {
        // The write reaches past the end of the file: it goes straight to
        // the file, and the window is dropped.
        window_length_ = 0;
        const int error = file_->write_at(static_cast<std::uint64_t>(position_), data + done, size - done);
        if (error == 0) position_ += static_cast<std::int64_t>(size - done);
        return error;
      }
    }
    patch_window(static_cast<std::size_t>(position_ - window_start_), data + done, want);
    done += want;
    position_ += static_cast<std::int64_t>(want);
  }
  return 0;
}

int file_stream::seek_from_anywhere(std::int64_t offset, seek_from from) {
  if (!file_) return EBADF;
  std::int64_t base = 0;
  if (from == seek_from::current) {
    base = position_;
  } else if (from == seek_from::end) {
    std::uint64_t size = 0;
    if (const int error = file_->size(size)) return error;
    base = static_cast<std::int64_t>(size);
  }
  if ((offset > 0 && base > std::numeric_limits<std::int64_t>::max() - offset) || base + offset < 0) {
    return EINVAL;
  }
  position_ = base + offset;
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

}  // namespace tessik
