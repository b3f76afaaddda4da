// SPDX-License-Identifier: MIT
// What the frame walk, the scan and the locator see of a file: windows of
// it in memory, reads, the bytes the walk changed, writes, and the size
// the file must keep. Two sources give it: a window copied by reads and
// written back (copied_source.hpp), and windows of a shared mapping whose
// stores are the file's writes (mapped_source.hpp). The stream holds one
// of them by value and hands each call to it; its callers never learn
// which. The calls come once per window, never per frame, and neither
// source lives on the heap or behind a virtual call.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/failure.hpp"
#include "io/raw_file.hpp"

namespace tessik {

// What a window holds past its block: what one frame needs in one window
// (its header, CRC word and the bits that the CRC covers, or the first
// frame's Info tag). Only a frame that begins in the block and changes
// bytes past it makes a write-back end inside a page.
inline constexpr std::size_t WINDOW_SLACK = 256;
// The system's page, as far as whole-page writes go.
inline constexpr std::size_t PAGE = 4096;
// How far ahead of the header being looked at the walk over a CBR stream
// and the scan ask for the bytes (a prefetch, which never faults, even past
// a window): a mapped page's bytes come from memory as the walk meets them,
// not from a copy already in the cache. The 1-hour stream of
// bench/make_stream in 2 MiB folios: a change 1.03-1.16 x as fast as
// without (three paired runs); a scan read back by readahead 1.15 x as fast
// as 512 bytes ahead.
inline constexpr std::size_t PREFETCH_AHEAD = 8 * 1024;

// What a read of the stream gave: a count below the size asked, with no
// failure, means the file ended.
struct read_result {
  std::size_t count;
  failure error;
};

// Bytes of the file in memory, from a position to the end of the window.
struct window_view {
  std::uint8_t* bytes;
  std::size_t size;
  bool to_end;  // the file ends at bytes + size
  // Bytes from the view's start to the end of the window's block: what
  // begins past it is left to the next window, so that a write-back of
  // whole blocks stays one.
  std::size_t to_block_end;
};

// The file, and the size it must keep once that was taken.
class kept_file {
 public:
  explicit kept_file(std::unique_ptr<raw_file> file) : file_(std::move(file)) {}

  raw_file* get() const { return file_.get(); }
  explicit operator bool() const { return file_ != nullptr; }
  raw_file* operator->() const { return file_.get(); }

  // See file_stream::keep_size.
  failure keep_size(std::int64_t& size);
  // Whether the file still has the size that it must keep: none, cut, or
  // the failed look.
  failure check_kept_size();
  // Whether the file still reaches end, as it is now: none, cut, or the
  // failed look. Nothing to check before keep_size.
  failure still_reaches(std::uint64_t end);
  // A read that ends before the size the file must keep finds it cut.
  read_result read_kept(std::int64_t offset, std::uint8_t* buffer, std::size_t size);
  // After a failed populate or a fault of a mapping, and once after its
  // last store: a file shorter than at the start was cut by another
  // program; otherwise the page's own failure.
  failure cut_or(failure f);

  failure close();
  std::unique_ptr<raw_file> release() { return std::move(file_); }

 private:
  std::unique_ptr<raw_file> file_;
  std::int64_t kept_size_ = -1;  // -1 until keep_size
};

// The calls of file_stream that depend on where windows come from (see
// file_stream for what each does), which both sources give alike.
template <class Source>
concept window_source = std::move_constructible<Source> &&
    requires(Source s, const Source cs, std::int64_t at, std::uint8_t* bytes, const std::uint8_t* data,
             std::size_t size, window_view& view, void (&work)()) {
  { s.read_at(at, bytes, size) } -> std::same_as<read_result>;
  { s.read_leaving_window(at, bytes, size) } -> std::same_as<read_result>;
  { s.view_at(at, size, view) } -> std::same_as<failure>;
  { cs.ready_to_store() } -> std::same_as<bool>;
  { s.store_from(at) } -> std::same_as<failure>;
  { s.guarded(work) } -> std::same_as<failure>;
  s.changed(data, size);
  s.allow_whole_pages(at, at);
  { cs.writes_are_single_stores() } -> std::same_as<bool>;
  { s.write_at(at, data, size) } -> std::same_as<failure>;
  { s.write_pending() } -> std::same_as<failure>;
  { s.settle(at) } -> std::same_as<failure>;
  { s.prepare_stores(at, size) } -> std::same_as<failure>;
  { s.close() } -> std::same_as<failure>;
  { cs.may_hand_over() } -> std::same_as<bool>;
  { s.file() } -> std::same_as<kept_file&>;
};

}  // namespace tessik
