// SPDX-License-Identifier: MIT
#include "io/mapped_source.hpp"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tessik {

// The mapping begins at the MPEG data, or with the first frame's header
// where the data is shorter (an RMP3 data chunk of a few bytes): that
// header is written whatever the data's length.
std::unique_ptr<mapped_range> mapped_source::map(raw_file& file, std::int64_t from, std::int64_t to, map_use use,
                                                 const bus_fault_handler& faults, failure& first_failure) {
  first_failure = {};
  if (!faults.installed() || to <= from) return nullptr;
  const auto size = static_cast<std::uint64_t>(to - from);
  if (size > SIZE_MAX) return nullptr;
  // A sparse file is read by copying: a read reads a hole as zeros, where
  // on tmpfs even a load from a shared mapping of a hole allocates a page
  // for it, and a populate for writing gives a hole blocks on any file
  // system. A run must not allocate what it does not store into.
  if (file.has_hole(static_cast<std::uint64_t>(from), static_cast<std::uint64_t>(to))) return nullptr;
  std::unique_ptr<mapped_range> mapping =
      file.map(static_cast<std::uint64_t>(from), static_cast<std::size_t>(size), use == map_use::writing);
  if (!mapping) return nullptr;
  // One page tells whether the kernel can populate at all (Linux 5.14 on).
  const int first_error = mapping->populate(0, 1, false);
  if (first_error == EINVAL) return nullptr;
  first_failure = read_failure(first_error);
  return mapping;
}

mapped_source::mapped_source(kept_file file, std::unique_ptr<mapped_range> mapping, std::int64_t from, std::int64_t to,
                             map_use use)
    : file_(std::move(file)),
      window_(std::max(
          WINDOW_SLACK,
          std::min(MAP_WINDOW, file_->window_limit() > WINDOW_SLACK ? file_->window_limit() - WINDOW_SLACK : 0))),
      mapping_(std::move(mapping)),
      writable_(use == map_use::writing),
      map_start_(from),
      map_end_(to),
      block_start_(from),
      block_end_(from),
      populated_end_(from),
      released_to_(from) {}

read_result mapped_source::read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
  if (!file_) return {0, read_failure(EBADF)};
  return file_.read_kept(offset, buffer, size);
}

// The window whose block holds position, which begins at a multiple of the
// window's size in the file or where the mapping does: populated first, up
// to its slack past the block, so that a failure to populate comes before
// any store into it. The spans wholly passed are let go.
failure mapped_source::view_at(std::int64_t position, std::size_t at_least, window_view& view) {
  if (!file_) return read_failure(EBADF);
  if (position < map_start_ || position > map_end_) return read_failure(EINVAL);
  if (position < block_start_ || position >= block_end_ ||
      (position + static_cast<std::int64_t>(at_least) > populated_end_ && populated_end_ < map_end_)) {
    const auto window = static_cast<std::int64_t>(window_);
    const std::int64_t start = std::max(map_start_, position - position % window);
    const auto span = static_cast<std::int64_t>(RELEASE_SPAN);
    const std::int64_t kept_from = std::max(map_start_, start - start % span);
    if (kept_from > released_to_) {
      mapping_->release(static_cast<std::size_t>(released_to_ - map_start_),
                        static_cast<std::size_t>(kept_from - map_start_));
      released_to_ = kept_from;
    }
    block_start_ = start;
    block_end_ = std::min(map_end_, position - position % window + window);
    populated_end_ = std::min(map_end_, block_end_ + static_cast<std::int64_t>(WINDOW_SLACK));
    if (const int error =
            mapping_->populate(static_cast<std::size_t>(start - map_start_),
                               static_cast<std::size_t>(populated_end_ - map_start_), use_ == map_use::writing)) {
      populated_end_ = block_end_ = block_start_;
      return file_.cut_or(page_failure(error));
    }
  }
  // The window as the copied source gives one: its block and slack, ending
  // with the mapping where it reaches that far.
  view.bytes = mapping_->bytes() + (position - map_start_);
  view.size = static_cast<std::size_t>(std::max(populated_end_, position) - position);
  view.to_end = populated_end_ == map_end_;
  view.to_block_end = static_cast<std::size_t>(std::max(block_end_, position + 1) - position);
  return {};
}

failure mapped_source::store_from(std::int64_t position) {
  if (use_ == map_use::writing) return {};
  if (!writable_ || position < block_start_) return write_failure(EINVAL);
  use_ = map_use::writing;
  if (position >= populated_end_) return {};  // the next window is populated for writing
  if (const int error = mapping_->populate(static_cast<std::size_t>(position - map_start_),
                                           static_cast<std::size_t>(populated_end_ - map_start_), true)) {
    populated_end_ = block_end_ = block_start_;
    return file_.cut_or(write_failure(error));
  }
  return {};
}

failure mapped_source::guarded_call(void (*work)(void*), void* context) {
#if defined(_WIN32)
  (void)work, (void)context;
  return read_failure(EINVAL);  // nothing is mapped on Windows
#else
  const int error = run_guarded(work, context, mapping_->bytes(), mapping_->bytes() + (map_end_ - map_start_));
  return error != 0 ? file_.cut_or(page_failure(error)) : failure{};
#endif
}

failure mapped_source::write_at(std::int64_t position, const std::uint8_t* data, std::size_t size) {
  if (!file_) return write_failure(EBADF);
  if (position < map_start_ || position + static_cast<std::int64_t>(size) > map_end_) return write_failure(EINVAL);
  if (!writable_) return write_failure(EINVAL);
  // Populated for writing first, so that a page that cannot be had fails
  // here, before the store, and not as a fault inside it.
  const auto at = static_cast<std::size_t>(position - map_start_);
  if (const int error = mapping_->populate(at, at + size, true)) return file_.cut_or(write_failure(error));
  mapped_range& range = *mapping_;
  auto store = [&range, at, data, size]() noexcept { range.store(at, data, size); };
  const failure stored = guarded(store);
  // A fault of a store is a failed write, whatever the windows were had for.
  return stored.kind == failure_kind::read_failed ? write_failure(stored.system_error) : stored;
}

failure mapped_source::prepare_stores(std::int64_t position, std::size_t size) {
  if (!file_) return write_failure(EBADF);
  if (position < map_start_ || position + static_cast<std::int64_t>(size) > map_end_ || !writable_) {
    return write_failure(EINVAL);
  }
  const auto at = static_cast<std::size_t>(position - map_start_);
  if (const int error = mapping_->populate(at, at + size, true)) return file_.cut_or(write_failure(error));
  return {};
}

// On a local file system the page cache is the file for every reader, and
// the kernel writes it back in its own order without a failure that waits
// for close. Elsewhere (FUSE, NFS, SMB) the write-back of a page may fail
// at close, after later stores have gone out: the sync puts an order
// between what came before it and what comes after.
failure mapped_source::settle(std::int64_t from) {
  if (!file_) return write_failure(EBADF);
  if (file_->on_local_file_system()) return {};
  const std::int64_t begin = std::clamp(from, map_start_, map_end_);
  return write_failure(
      mapping_->sync(static_cast<std::size_t>(begin - map_start_), static_cast<std::size_t>(map_end_ - map_start_)));
}

// Once after the last store, a look at the size: a cut that no fault met.
failure mapped_source::close() {
  if (!file_) return {};
  const failure cut = file_.cut_or({});
  mapping_.reset();
  const failure closed = file_.close();
  return cut ? cut : closed;
}

}  // namespace tessik
