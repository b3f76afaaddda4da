// SPDX-License-Identifier: MIT
#include "io/copied_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tessik {

copied_source::copied_source(kept_file file, std::size_t block)
    : file_(std::move(file)),
      block_(
          std::max(WINDOW_SLACK,
                   std::min(block, file_->window_limit() > WINDOW_SLACK ? file_->window_limit() - WINDOW_SLACK : 0))),
      capacity_(block_ + WINDOW_SLACK) {}

// Whole pages are written where the walk allows it: a write that begins or
// ends inside a page costs the system much more than one of whole pages.
void copied_source::round_changes_to_pages() {
  if (changed_end_ <= changed_begin_ || whole_pages_from_ >= whole_pages_to_) return;
  const std::int64_t from = std::max(window_start_, whole_pages_from_);
  const std::int64_t to = std::min(window_start_ + static_cast<std::int64_t>(window_length_), whole_pages_to_);
  const std::int64_t page = static_cast<std::int64_t>(PAGE);
  const std::int64_t begin = window_start_ + static_cast<std::int64_t>(changed_begin_);
  const std::int64_t end = window_start_ + static_cast<std::int64_t>(changed_end_);
  const std::int64_t rounded_begin = std::max(from, begin - begin % page);
  const std::int64_t rounded_end = std::min(to, (end + page - 1) / page * page);
  if (rounded_begin <= begin) changed_begin_ = static_cast<std::size_t>(rounded_begin - window_start_);
  if (rounded_end >= end) changed_end_ = static_cast<std::size_t>(rounded_end - window_start_);
}

// The pending span goes back, unless the file no longer reaches as far: a
// write past its end would grow it back with a hole. Either way nothing is
// pending afterwards.
failure copied_source::write_back() {
  round_changes_to_pages();
  if (changed_end_ <= changed_begin_) return {};
  const std::size_t begin = changed_begin_;
  const std::size_t length = changed_end_ - changed_begin_;
  drop_changes();
  const auto at = static_cast<std::uint64_t>(window_start_) + begin;
  if (const failure f = file_.still_reaches(at + length)) return f;
  return write_failure(file_->write_at(at, window_.get() + begin, length));
}

// The window's changes go back before the window moves: the read of the
// next window, into the same buffer, then comes after them, as in the copy
// floor. (Reading the next block into a second buffer first, as the proof
// that the file still reaches as far, measured slower than this look at the
// size before each write: the second buffer's fresh pages and the write from
// a buffer that had left the first cache cost more than the look.)
failure copied_source::load_window_at(std::int64_t position) {
  const failure written = write_back();
  window_length_ = 0;
  if (written) return written;
  if (!window_) window_ = buffer(new (std::align_val_t{PAGE}) std::uint8_t[capacity_]);
  const read_result r = file_.read_kept(position, window_.get(), capacity_);
  if (r.error) return r.error;
  window_start_ = position;
  window_length_ = r.count;
  window_to_end_ = r.count < capacity_;
  return {};
}

// Makes the window hold size bytes from position (at most the slack), or
// all that the file has of them.
failure copied_source::load_window_holding(std::int64_t position, std::size_t size) {
  // The window serves its block, and its slack too where the file ends there.
  const bool inside = window_length_ != 0 && position >= window_start_ &&
                      (static_cast<std::uint64_t>(position - window_start_) < block_ ||
                       (window_to_end_ && static_cast<std::uint64_t>(position - window_start_) <= window_length_));
  if (inside && (window_holds(position, size) || window_to_end_)) return {};
  return load_window_at(window_start_for(position, size));
}

read_result copied_source::read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, read_failure(EBADF)};
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t want = std::min(size - done, WINDOW_SLACK);
    if (const failure f = load_window_holding(at, want)) return {done, f};
    if (!window_holds(at, 1)) break;  // end of file
    const auto from = static_cast<std::size_t>(at - window_start_);
    const std::size_t take = std::min(want, window_length_ - from);
    std::memcpy(buffer + done, window_.get() + from, take);
    done += take;
    if (take < want) break;  // end of file
  }
  return {done, {}};
}

read_result copied_source::read_leaving_window(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, read_failure(EBADF)};
  if (window_holds(offset, size)) {
    std::memcpy(buffer, window_.get() + (offset - window_start_), size);
    return {size, {}};
  }
  return file_.read_kept(offset, buffer, size);
}

failure copied_source::view_at(std::int64_t position, std::size_t at_least, window_view& view) {
  if (!file_) return read_failure(EBADF);
  if (const failure f = load_window_holding(position, at_least)) return f;
  const auto offset =
      std::min(static_cast<std::size_t>(std::max<std::int64_t>(0, position - window_start_)), window_length_);
  view.bytes = window_.get() + offset;
  view.size = window_length_ - offset;
  view.to_end = window_to_end_;
  view.to_block_end = window_to_end_ || offset >= block_ ? view.size : block_ - offset;
  return {};
}

failure copied_source::write_at(std::int64_t position, const std::uint8_t* data, std::size_t size) {
  if (!file_) return write_failure(EBADF);
  if (const failure f = write_back()) return f;
  const auto at = static_cast<std::uint64_t>(position);
  if (const failure f = file_.still_reaches(at + size)) return f;
  if (const int error = file_->write_at(at, data, size)) return write_failure(error);
  // The window's copy follows the file.
  const std::int64_t end = position + static_cast<std::int64_t>(size);
  const std::int64_t window_end = window_start_ + static_cast<std::int64_t>(window_length_);
  const std::int64_t from = std::max(position, window_start_);
  const std::int64_t to = std::min(end, window_end);
  if (from < to) {
    std::memcpy(window_.get() + (from - window_start_), data + (from - position), static_cast<std::size_t>(to - from));
  }
  return {};
}

failure copied_source::close() {
  if (!file_) return {};
  const failure written = write_back();
  const failure closed = file_.close();
  window_.reset();
  window_length_ = 0;
  return written ? written : closed;
}

}  // namespace tessik
