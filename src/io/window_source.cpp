// SPDX-License-Identifier: MIT
#include "io/window_source.hpp"

#include <cerrno>

#include "common/file_errors.hpp"

namespace tessik {

int kept_file::keep_size(std::int64_t& size) {
  if (!file_) return EBADF;
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return error;
  kept_size_ = static_cast<std::int64_t>(now);
  size = kept_size_;
  return 0;
}

int kept_file::check_kept_size() {
  if (!file_) return EBADF;
  if (kept_size_ < 0) return 0;
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return error;
  return now < static_cast<std::uint64_t>(kept_size_) ? file_errors::FILE_SHRANK : 0;
}

// Another program may have cut the file at any moment before. What is left
// is the moment between this look and the write that follows it.
int kept_file::still_reaches(std::uint64_t end) {
  if (kept_size_ < 0) return 0;
  std::uint64_t size = 0;
  if (const int error = file_->size(size)) return error;
  return end > size ? file_errors::FILE_SHRANK : 0;
}

io_result kept_file::read_kept(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  io_result r = file_->read_at(static_cast<std::uint64_t>(offset), buffer, size);
  if (r.error == 0 && r.count < size && offset + static_cast<std::int64_t>(r.count) < kept_size_) {
    r.error = file_errors::FILE_SHRANK;
  }
  return r;
}

int kept_file::cut_or(int error) {
  std::uint64_t now = 0;
  if (kept_size_ >= 0 && file_->size(now) == 0 && now < static_cast<std::uint64_t>(kept_size_)) {
    return file_errors::FILE_SHRANK;
  }
  return error;
}

int kept_file::close() {
  if (!file_) return 0;
  const int error = file_->close();
  file_.reset();
  return error;
}

}  // namespace tessik
