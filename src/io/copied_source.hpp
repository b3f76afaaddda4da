// SPDX-License-Identifier: MIT
// Windows of the file copied into memory: one read fills a window, and
// positioned reads inside it are served from it. Windows begin at a
// multiple of the block size where they can and hold one block, as the
// blocks of the copy floor do, and a small slack past it, read in the same
// call, so that what one frame needs lies in one window wherever in the
// block the frame begins. A position past the block is served by the next
// window, which begins there: the slack only finishes what began in the
// block.
//
// The frame walk changes the window's bytes in place through a view; the
// span from the first to the last byte it changed, rounded out to whole
// pages where the walk allows it, goes back to the file in one write before
// the window moves on, and at close. Bytes inside that span that the walk
// did not change are written back as they were read; nothing outside it is
// ever written. Memory use is one window, whatever the size of the file.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/window_source.hpp"

namespace tessik {

class copied_source {
 public:
  // The block is the most that the file's window_limit allows, but never
  // less than the slack.
  copied_source(kept_file file, std::size_t block);

  kept_file& file() { return file_; }

  read_result read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size);
  read_result read_leaving_window(std::int64_t offset, std::uint8_t* buffer, std::size_t size);
  failure view_at(std::int64_t position, std::size_t at_least, window_view& view);
  bool ready_to_store() const { return true; }
  failure store_from(std::int64_t) { return {}; }
  // Nothing can fault in a copy: the work just runs.
  template <class Work>
  failure guarded(Work& work) {
    work();
    return {};
  }
  void changed(const std::uint8_t* at, std::size_t size) {
    const auto begin = static_cast<std::size_t>(at - window_.get());
    if (begin < changed_begin_) changed_begin_ = begin;
    if (begin + size > changed_end_) changed_end_ = begin + size;
  }
  void allow_whole_pages(std::int64_t from, std::int64_t to) {
    whole_pages_from_ = from;
    whole_pages_to_ = to;
  }
  bool writes_are_single_stores() const { return false; }
  failure write_at(std::int64_t position, const std::uint8_t* data, std::size_t size);
  failure write_pending() { return write_back(); }
  // Where the file system is not local the writes can wait in the page
  // cache for close too (NFS, SMB, FUSE with its write-back cache): they go
  // back, and are waited for, before the last writes.
  failure settle(std::int64_t) {
    if (!file_) return write_failure(EBADF);
    return file_->on_local_file_system() ? failure{} : write_failure(file_->sync_data());
  }
  failure prepare_stores(std::int64_t, std::size_t) { return file_ ? failure{} : write_failure(EBADF); }
  failure close();
  bool may_hand_over() const { return file_ && changed_end_ <= changed_begin_; }

 private:
  bool window_holds(std::int64_t position, std::size_t size) const {
    return window_length_ != 0 && position >= window_start_ &&
           static_cast<std::uint64_t>(position - window_start_) + size <= window_length_;
  }
  // Where a window that must hold size bytes from position begins.
  std::int64_t window_start_for(std::int64_t position, std::size_t size) const {
    const std::int64_t aligned = position - position % static_cast<std::int64_t>(block_);
    return position + static_cast<std::int64_t>(size) <= aligned + static_cast<std::int64_t>(capacity_) ? aligned
                                                                                                        : position;
  }
  void round_changes_to_pages();
  failure load_window_holding(std::int64_t position, std::size_t size);
  failure load_window_at(std::int64_t position);
  failure write_back();
  void drop_changes() {
    changed_begin_ = SIZE_MAX;
    changed_end_ = 0;
  }

  kept_file file_;
  std::size_t block_;
  std::size_t capacity_;  // the block and the slack
  // Page-aligned, as the system copies to and from such buffers fastest.
  struct page_aligned_delete {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{PAGE}); }
  };
  using buffer = std::unique_ptr<std::uint8_t[], page_aligned_delete>;
  buffer window_;
  std::int64_t window_start_ = 0;         // the file offset of the window's first byte
  std::size_t window_length_ = 0;         // bytes of the file in the window
  bool window_to_end_ = false;            // the file ended inside the window when it was read
  std::size_t changed_begin_ = SIZE_MAX;  // the changed span, as window
  std::size_t changed_end_ = 0;           // indexes; empty unless begin < end
  std::int64_t whole_pages_from_ = 0;     // see allow_whole_pages; none until then
  std::int64_t whole_pages_to_ = 0;
};

static_assert(window_source<copied_source>);

}  // namespace tessik
