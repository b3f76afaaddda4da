// SPDX-License-Identifier: MIT
// Windows of a shared mapping of the MPEG data (on Linux): loads and stores
// through a view are the file's bytes in the page cache. Each window is
// populated before it is looked at, so that a page that cannot be had fails
// there rather than as a fault, and let go once the walk has passed it, so
// that memory stays flat whatever the file's size. Windows are populated
// for reading, which dirties no page, until store_from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/bus_fault.hpp"
#include "io/window_source.hpp"

namespace tessik {

// What is populated at once: windows begin at multiples of it in the file
// (the first and the last are shorter). A batch of 100 cold four-minute
// files took 0.75 s in windows of 256 KiB, 0.73 s in these, 0.82 s in
// windows of 1 MiB and 0.83 s in windows of 2 MiB: the walk of a window
// waits for all of its populate, which reads what is not cached. With the
// file in 2 MiB folios the four sizes were within 3 % of each other.
inline constexpr std::size_t MAP_WINDOW = 512 * 1024;
// What is let go at once, once the walk has passed it: spans of 2 MiB at
// multiples of 2 MiB in the file, so that a file cached in 2 MiB folios
// has each folio's mapping dropped whole, never split: a change of the
// 1-hour stream of bench/make_stream cached in 2 MiB folios took 13.4 ms
// in windows of 256 KiB that began at the walk's page and were let go one
// by one (1.01 x the copy floor), 7.5-8.3 ms let go by these spans; in
// smaller folios they are alike (bench/states.sh).
inline constexpr std::size_t RELEASE_SPAN = 2 * 1024 * 1024;

// What a mapping of the MPEG data is for.
enum class map_use { reading, writing };

class mapped_source {
 public:
  // Maps [from, to) of the file, where that can be done (see
  // file_stream::map_data); null where the views stay copies.
  static std::unique_ptr<mapped_range> map(raw_file& file, std::int64_t from, std::int64_t to, map_use use,
                                           const bus_fault_handler& faults, failure& first_failure);

  mapped_source(kept_file file, std::unique_ptr<mapped_range> mapping, std::int64_t from, std::int64_t to, map_use use);

  kept_file& file() { return file_; }

  // Reads leave the mapping alone: they go to the file.
  read_result read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size);
  read_result read_leaving_window(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
    return read_at(offset, buffer, size);
  }
  failure view_at(std::int64_t position, std::size_t at_least, window_view& view);
  bool ready_to_store() const { return use_ == map_use::writing; }
  failure store_from(std::int64_t position);
  // See file_stream::guarded.
  template <class Work>
  failure guarded(Work& work) {
    return guarded_call([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  }
  // Stored into the page cache already.
  void changed(const std::uint8_t*, std::size_t) {}
  void allow_whole_pages(std::int64_t, std::int64_t) {}
  bool writes_are_single_stores() const { return true; }
  failure write_at(std::int64_t position, const std::uint8_t* data, std::size_t size);
  failure write_pending() { return {}; }
  failure settle(std::int64_t from);
  // Populates the size bytes at position for writing, ahead of write_at.
  failure prepare_stores(std::int64_t position, std::size_t size);
  failure close();
  bool may_hand_over() const { return false; }

 private:
  failure guarded_call(void (*work)(void*), void* context);

  kept_file file_;
  // What a page that cannot be had, or a fault, fails as.
  failure page_failure(int error) const {
    return use_ == map_use::writing ? write_failure(error) : read_failure(error);
  }
  // MAP_WINDOW, or less where the file's window_limit asks it.
  std::size_t window_;
  // As file offsets: the mapping begins at map_start_ and views reach
  // map_end_; the window's block is [block_start_, block_end_), populated
  // up to populated_end_.
  std::unique_ptr<mapped_range> mapping_;
  bool writable_;
  map_use use_ = map_use::reading;  // what windows are populated for now
  std::int64_t map_start_;
  std::int64_t map_end_;
  std::int64_t block_start_;
  std::int64_t block_end_;
  std::int64_t populated_end_;
  std::int64_t released_to_;  // the pages before it are let go
};

static_assert(window_source<mapped_source>);

}  // namespace tessik
