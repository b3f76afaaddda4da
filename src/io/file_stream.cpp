// SPDX-License-Identifier: MIT
#include "io/file_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/file_errors.hpp"

namespace tessik {

file_stream::file_stream(std::unique_ptr<raw_file> file, std::size_t block)
    : file_(std::move(file)),
      block_(
          std::max(WINDOW_SLACK,
                   std::min(block, file_->window_limit() > WINDOW_SLACK ? file_->window_limit() - WINDOW_SLACK : 0))),
      capacity_(block_ + WINDOW_SLACK) {}

file_stream::~file_stream() { close(); }

// The file must still reach end, as it is now: another program may have cut
// it at any moment before. What is left is the moment between this look and
// the write that follows it.
int file_stream::room_for(std::uint64_t end) {
  if (kept_size_ < 0) return 0;
  std::uint64_t size = 0;
  if (const int error = file_->size(size)) return error;
  return end > size ? file_errors::FILE_SHRANK : 0;
}

// Whole pages are written where the walk allows it: a write that begins or
// ends inside a page costs the system much more than one of whole pages.
void file_stream::round_changes_to_pages() {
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
int file_stream::write_back() {
  round_changes_to_pages();
  if (changed_end_ <= changed_begin_) return 0;
  const std::size_t begin = changed_begin_;
  const std::size_t length = changed_end_ - changed_begin_;
  drop_changes();
  const auto at = static_cast<std::uint64_t>(window_start_) + begin;
  if (const int error = room_for(at + length)) return error;
  return file_->write_at(at, window_.get() + begin, length);
}

// A read of the file that ends before the size it must keep finds it cut.
io_result file_stream::read_kept(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  io_result r = file_->read_at(static_cast<std::uint64_t>(offset), buffer, size);
  if (r.error == 0 && r.count < size && offset + static_cast<std::int64_t>(r.count) < kept_size_) {
    r.error = file_errors::FILE_SHRANK;
  }
  return r;
}

// The window's changes go back before the window moves: the read of the
// next window, into the same buffer, then comes after them, as in the copy
// floor. (Reading the next block into a second buffer first, as the proof
// that the file still reaches as far, measured slower than this look at the
// size before each write: the second buffer's fresh pages and the write from
// a buffer that had left the first cache cost more than the look.)
int file_stream::load_window_at(std::int64_t position) {
  const int error = write_back();
  window_length_ = 0;
  if (error != 0) return error;
  if (!window_) window_ = buffer(new (std::align_val_t{PAGE}) std::uint8_t[capacity_]);
  const io_result r = read_kept(position, window_.get(), capacity_);
  if (r.error != 0) return r.error;
  window_start_ = position;
  window_length_ = r.count;
  window_to_end_ = r.count < capacity_;
  return 0;
}

// Makes the window hold size bytes from position (at most the slack), or
// all that the file has of them.
int file_stream::hold(std::int64_t position, std::size_t size) {
  // The window serves its block, and its slack too where the file ends there.
  const bool inside = window_length_ != 0 && position >= window_start_ &&
                      (static_cast<std::uint64_t>(position - window_start_) < block_ ||
                       (window_to_end_ && static_cast<std::uint64_t>(position - window_start_) <= window_length_));
  if (inside && (window_holds(position, size) || window_to_end_)) return 0;
  return load_window_at(window_start_for(position, size));
}

io_result file_stream::read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, EBADF};
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    const std::size_t want = std::min(size - done, WINDOW_SLACK);
    if (const int error = hold(at, want)) return {done, error};
    if (!window_holds(at, 1)) break;  // end of file
    const auto from = static_cast<std::size_t>(at - window_start_);
    const std::size_t take = std::min(want, window_length_ - from);
    std::memcpy(buffer + done, window_.get() + from, take);
    done += take;
    if (take < want) break;  // end of file
  }
  return {done, 0};
}

io_result file_stream::read_apart(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, EBADF};
  if (window_holds(offset, size)) {
    std::memcpy(buffer, window_.get() + (offset - window_start_), size);
    return {size, 0};
  }
  return read_kept(offset, buffer, size);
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
  if (mapping_) return view_mapped(position, at_least, view);
  if (const int error = hold(position, at_least)) return error;
  const auto offset =
      std::min(static_cast<std::size_t>(std::max<std::int64_t>(0, position - window_start_)), window_length_);
  view.bytes = window_.get() + offset;
  view.size = window_length_ - offset;
  view.to_end = window_to_end_;
  view.block_rest = window_to_end_ || offset >= block_ ? view.size : block_ - offset;
  return 0;
}

int file_stream::write_at(std::int64_t position, const std::uint8_t* data, std::size_t size) {
  if (!file_) return EBADF;
  if (mapping_) {
    if (position < map_start_ || position + static_cast<std::int64_t>(size) > map_end_) return EINVAL;
    if (!writable_) return EINVAL;
    // Populated for writing first, so that a page that cannot be had fails
    // here, before the store, and not as a fault inside it.
    const auto at = static_cast<std::size_t>(position - map_start_);
    if (const int error = mapping_->populate(at, at + size, true)) return mapping_error(error);
    mapped_range& range = *mapping_;
    auto store = [&range, at, data, size]() noexcept { range.store(at, data, size); };
    return guarded(store);
  }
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

int file_stream::check_kept_size() {
  if (!file_) return EBADF;
  if (kept_size_ < 0) return 0;
  std::uint64_t now = 0;
  if (const int error = file_->size(now)) return error;
  return now < static_cast<std::uint64_t>(kept_size_) ? file_errors::FILE_SHRANK : 0;
}

// On a local file system the page cache is the file for every reader, and
// the kernel writes it back in its own order without a failure that waits
// for close. Elsewhere (FUSE, NFS, SMB) the write-back of a page may fail
// at close, after later stores have gone out: the sync puts an order
// between what came before it and what comes after.
int file_stream::settle(std::int64_t from) {
  if (!file_) return EBADF;
  if (file_->on_local_file_system()) return 0;
  // Copied, the writes of pwrite can wait in the page cache for close too
  // (NFS, SMB, FUSE with its write-back cache).
  if (!mapping_) return file_->sync_data();
  const std::int64_t begin = std::clamp(from, map_start_, map_end_);
  return mapping_->sync(static_cast<std::size_t>(begin - map_start_), static_cast<std::size_t>(map_end_ - map_start_));
}

int file_stream::ready_to_store(std::int64_t position, std::size_t size) {
  if (!file_) return EBADF;
  if (!mapping_) return 0;
  if (position < map_start_ || position + static_cast<std::int64_t>(size) > map_end_) return EINVAL;
  const auto at = static_cast<std::size_t>(position - map_start_);
  return mapping_error(mapping_->populate(at, at + size, true));
}

int file_stream::close() {
  if (!file_) return 0;
  const int write_error = mapping_ ? unmap() : write_back();
  const int close_error = file_->close();
  file_.reset();
  window_.reset();
  window_length_ = 0;
  return write_error != 0 ? write_error : close_error;
}

std::unique_ptr<raw_file> file_stream::release() {
  mapping_.reset();
  window_.reset();
  window_length_ = 0;
  return std::move(file_);
}

}  // namespace tessik

namespace tessik {

// The mapping begins at the MPEG data, or with the first frame's header
// where the data is shorter (an RMP3 data chunk of a few bytes): that
// header is written whatever the data's length.
bool file_stream::map_data(std::int64_t from, std::int64_t to, map_use use, const bus_fault_handler& faults,
                           int& error) {
  error = 0;
  if (!file_ || mapping_ || !faults.installed() || to <= from || changed_end_ > changed_begin_) return false;
  const auto size = static_cast<std::uint64_t>(to - from);
  if (size > SIZE_MAX) return false;
  // A sparse file is read by copying: a read reads a hole as zeros, where
  // on tmpfs even a load from a shared mapping of a hole allocates a page
  // for it, and a populate for writing gives a hole blocks on any file
  // system. A run must not allocate what it does not store into.
  if (file_->has_hole(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to))) return false;
  std::unique_ptr<mapped_range> mapping =
      file_->map(static_cast<std::uint64_t>(from), static_cast<std::size_t>(size), use == map_use::writing);
  if (!mapping) return false;
  // One page tells whether the kernel can populate at all (Linux 5.14 on).
  const int first = mapping->populate(0, 1, false);
  if (first == EINVAL) return false;
  mapping_ = std::move(mapping);
  writable_ = use == map_use::writing;
  use_ = map_use::reading;
  map_start_ = from;
  map_end_ = to;
  window_length_ = 0;
  window_start_ = block_end_ = populated_end_ = from;
  if (first != 0) error = mapping_error(first);
  return true;
}

// The window whose block holds position: populated first, up to its slack
// past the block, so that a failure to populate comes before any store
// into it. The pages of the window before it are let go, wholly passed.
int file_stream::view_mapped(std::int64_t position, std::size_t at_least, window_view& view) {
  if (position < map_start_ || position > map_end_) return EINVAL;
  if (position < window_start_ || position >= block_end_ ||
      (position + static_cast<std::int64_t>(at_least) > populated_end_ && populated_end_ < map_end_)) {
    const auto page = static_cast<std::int64_t>(PAGE);
    const std::int64_t start = std::max(map_start_, position - (position - map_start_) % page);
    mapping_->release(static_cast<std::size_t>(window_start_ - map_start_),
                      static_cast<std::size_t>(std::min(populated_end_, start) - map_start_));
    window_start_ = start;
    block_end_ = std::min(map_end_, start + static_cast<std::int64_t>(MAP_WINDOW));
    populated_end_ = std::min(map_end_, block_end_ + static_cast<std::int64_t>(WINDOW_SLACK));
    if (const int error =
            mapping_->populate(static_cast<std::size_t>(start - map_start_),
                               static_cast<std::size_t>(populated_end_ - map_start_), use_ == map_use::writing)) {
      populated_end_ = block_end_ = window_start_;
      return mapping_error(error);
    }
  }
  // The window as the copying stream gives one: its block and slack, ending
  // with the mapping where it reaches that far.
  view.bytes = mapping_->bytes() + (position - map_start_);
  view.size = static_cast<std::size_t>(std::max(populated_end_, position) - position);
  view.to_end = populated_end_ == map_end_;
  view.block_rest = static_cast<std::size_t>(std::max(block_end_, position + 1) - position);
  return 0;
}

int file_stream::store_from(std::int64_t position) {
  if (!mapping_ || use_ == map_use::writing) return 0;
  if (!writable_ || position < window_start_) return EINVAL;
  use_ = map_use::writing;
  if (position >= populated_end_) return 0;  // the next window is populated for writing
  if (const int error = mapping_->populate(static_cast<std::size_t>(position - map_start_),
                                           static_cast<std::size_t>(populated_end_ - map_start_), true)) {
    populated_end_ = block_end_ = window_start_;
    return mapping_error(error);
  }
  return 0;
}

int file_stream::guarded_call(void (*work)(void*), void* context) {
#if defined(_WIN32)
  (void)work, (void)context;
  return EINVAL;  // nothing is mapped on Windows
#else
  const int error = run_guarded(work, context, mapping_->bytes(), mapping_->bytes() + (map_end_ - map_start_));
  return error != 0 ? mapping_error(error) : 0;
#endif
}

// After a failed populate or a fault, and once after the last store: a
// file shorter than at the start was cut by another program; otherwise the
// page's own error.
int file_stream::mapping_error(int error) {
  std::uint64_t now = 0;
  if (kept_size_ >= 0 && file_->size(now) == 0 && now < static_cast<std::uint64_t>(kept_size_)) {
    return file_errors::FILE_SHRANK;
  }
  return error;
}

int file_stream::unmap() {
  const int error = mapping_error(0);
  mapping_.reset();
  window_length_ = 0;
  return error;
}

}  // namespace tessik
