// SPDX-License-Identifier: MIT
#include "io/window_source.hpp"

#include <cerrno>

namespace tessik {
namespace {

// Remembers the file's size once, then compares later looks and reads with it, so that a file
// shortened by another program is reported as cut rather than as a plain end or a system error.
// Growth passes every check.
constexpr failure CUT{failure_kind::cut, 0};

}  // namespace

failure kept_file::keep_size(std::int64_t& size) {
  if (!file_) return read_failure(EBADF);
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return read_failure(error);
  kept_size_ = static_cast<std::int64_t>(now);
  size = kept_size_;
  return {};
}

failure kept_file::check_kept_size() {
  if (!file_) return read_failure(EBADF);
  if (kept_size_ < 0) return {};
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return read_failure(error);
  return now < static_cast<std::uint64_t>(kept_size_) ? CUT : failure{};
}

// Another program may have cut the file at any moment before. What is left
// is the moment between this look and the write that follows it.
failure kept_file::still_reaches(std::uint64_t end) {
  // Only end matters here: a file shorter than its kept size still passes while it reaches end.
  if (kept_size_ < 0) return {};
  std::uint64_t size = 0;
  if (const int error = file_->size(size)) return read_failure(error);
  return end > size ? CUT : failure{};
}

read_result kept_file::read_kept(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  const io_result r = file_->read_at(static_cast<std::uint64_t>(offset), buffer, size);
  if (r.error != 0) return {r.count, read_failure(r.error)};
  // With 1000 bytes kept, 200 asked at 900 may give 100, a plain end; 50 stops at 950, a cut.
  // Before keep_size the -1 rules out a cut.
  if (r.count < size && offset + static_cast<std::int64_t>(r.count) < kept_size_) return {r.count, CUT};
  return {r.count, {}};
}

failure kept_file::cut_or(failure f) {
  std::uint64_t now = 0;
  // A failed size look is dropped in favour of f.
  if (kept_size_ >= 0 && file_->size(now) == 0 && now < static_cast<std::uint64_t>(kept_size_)) return CUT;
  return f;
}

failure kept_file::close() {
  if (!file_) return {};
  const int error = file_->close();
  // Dropped even when closing failed, so a second close does nothing.
  file_.reset();
  return write_failure(error);
}

}  // namespace tessik
