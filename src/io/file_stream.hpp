// SPDX-License-Identifier: MIT
// The one stream through which the program reads and writes a file.
//
// It keeps a window of the file in memory: one read fills it, and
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"

namespace tessik {

// 64 KiB keeps system calls few while the window stays in the processor's
// cache between the read that fills it and the write that empties it: 32 KiB
// doubles the system calls and measured 10 % slower, and from 128 KiB up,
// small files measured slower (bench/run.sh).
inline constexpr std::size_t UPDATE_BLOCK = 64 * 1024;
// The report pass reads a few fields near the start of the file.
inline constexpr std::size_t PROBE_BLOCK = 4 * 1024;
// What a window holds past its block: what one frame needs in one window
// (its header, CRC word and the bits that the CRC covers, or the first
// frame's Info tag). Only a frame that begins in the block and changes
// bytes past it makes a write-back end inside a page.
inline constexpr std::size_t WINDOW_SLACK = 256;
// The system's page, as far as whole-page writes go.
inline constexpr std::size_t PAGE = 4096;
// A mapped window: what is populated at once, and let go once the walk has
// passed it, so that memory stays flat whatever the file's size.
inline constexpr std::size_t MAP_WINDOW = 256 * 1024;

// What a mapping of the MPEG data is for.
enum class map_use { reading, writing };

// Bytes of the file in memory, from a position to the end of the window.
struct window_view {
  std::uint8_t* bytes;
  std::size_t size;
  bool to_end;  // the file ends at bytes + size
  // Bytes from the view's start to the end of the window's block: what
  // begins past it is left to the next window, so that a write-back of
  // whole blocks stays one.
  std::size_t block_rest;
};

class file_stream {
 public:
  // The block is the most that the file's window_limit allows, but never
  // less than the slack.
  file_stream(std::unique_ptr<raw_file> file, std::size_t block);
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  file_stream(file_stream&&) noexcept = default;
  file_stream& operator=(file_stream&&) = delete;
  ~file_stream();

  // Reads up to size bytes at offset. A count below size with error 0
  // means the file ended.
  io_result read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size);

  // Reads up to size bytes at offset without moving the window: from the
  // window when it holds them, else from the file, for a few bytes far from
  // where the window is needed. Nothing may be pending.
  io_result read_apart(std::int64_t offset, std::uint8_t* buffer, std::size_t size);

  // Takes the file's size now as the size it must keep: from then on a read
  // that ends before it fails with file_errors::FILE_SHRANK instead of
  // reading too little, and so does every write that would reach past the
  // file's end as it is right before the write, instead of growing the file
  // back.
  int keep_size(std::int64_t& size);

  // A view from position on. The window is moved unless it already holds
  // at_least bytes from there, or all that the file has; at_least is at
  // most the slack.
  int view_at(std::int64_t position, std::size_t at_least, window_view& view);
  // From here on, views of [from, to) come from a shared mapping of the
  // file (on Linux), writable for the use, windows of it populated before
  // they are looked at: stores into a view are then the file's writes.
  // They are populated for reading, which dirties no page, until
  // store_from. Where the file cannot be mapped, the kernel cannot
  // populate, or [from, to) holds a hole, nothing changes and the views
  // stay copies (false). A failure of the first window is given as error.
  // Only with the program's handler of SIGBUS installed.
  bool map_data(std::int64_t from, std::int64_t to, map_use use, const bus_fault_handler& faults, int& error);
  bool mapped() const { return mapping_ != nullptr; }
  // Whether views may be stored into now: always when they are copies;
  // mapped, once store_from was called.
  bool ready_to_store() const { return !mapping_ || use_ == map_use::writing; }
  // Stores come from position on, which lies in the window of the last
  // view: the window is populated for writing again from position's page,
  // and every window after it. So a walk that changes nothing dirties no
  // page and leaves the file's modification time, and one that changes a
  // late frame dirties only what follows it. Outside guarded work.
  int store_from(std::int64_t position);

  // Runs work, which reads and changes bytes of views, so that a fault of
  // the mapping (SIGBUS) ends it instead of the process: gives 0, or the
  // error that the fault stands for (FILE_SHRANK where the file became
  // shorter). The work keeps the rule of run_guarded in bus_fault.hpp: no
  // destructor left to run, no lock, no allocation, nothing thrown. Without
  // a mapping it just runs.
  template <class Work>
  int guarded(Work& work) {
    static_assert(std::is_trivially_destructible_v<Work> && std::is_nothrow_invocable_v<Work&>,
                  "guarded work holds nothing to destroy and throws nothing");
    if (!mapping_) {
      work();
      return 0;
    }
    return guarded_call([](void* w) { (*static_cast<Work*>(w))(); }, &work);
  }

  // The walk changed these bytes through the view (they lie inside it).
  void changed(const std::uint8_t* at, std::size_t size) {
    if (mapping_) return;  // stored into the page cache already
    const auto begin = static_cast<std::size_t>(at - window_.get());
    if (begin < changed_begin_) changed_begin_ = begin;
    if (begin + size > changed_end_) changed_end_ = begin + size;
  }
  // Lets write-backs round the changed span out to whole pages, as long as
  // they stay inside [from, to): bytes there that the walk did not change
  // are then written back as they were read.
  void allow_whole_pages(std::int64_t from, std::int64_t to) {
    whole_pages_from_ = from;
    whole_pages_to_ = to;
  }

  // Writes back what is pending, then writes these bytes at once. Mapped,
  // they are stored: 4 or 8 bytes by one store, guarded as above.
  int write_at(std::int64_t position, const std::uint8_t* data, std::size_t size);

  // Writes back what is pending now: 0, or the write-back's error.
  // FILE_SHRANK comes from the look at the size before the write, so then
  // nothing of it was written.
  int write_pending() { return mapping_ ? 0 : write_back(); }
  // Whether the file still has the size that it must keep: 0, FILE_SHRANK,
  // or the error of the look.
  int check_kept_size();
  // Before the last stores of a walk: on a file system that is not local,
  // writes back what was stored into the mapping from from on (copied: what
  // was written) and waits for it, so that the writes after this reach the
  // file system after it; its error where that failed. Nothing on a local
  // file system.
  int settle(std::int64_t from);
  // Makes the size bytes at position ready for the stores of write_at
  // (mapped: populated for writing), so that little but the stores is left
  // between a look at the size and them. 0, or the populate's error.
  int ready_to_store(std::int64_t position, std::size_t size);

  // Writes back what is pending and closes the file; gives the first error.
  int close();
  // The file, still open and locked, for the run's next pass. Nothing may
  // be pending.
  std::unique_ptr<raw_file> release();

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
  int room_for(std::uint64_t end);
  int view_mapped(std::int64_t position, std::size_t at_least, window_view& view);
  int guarded_call(void (*work)(void*), void* context);
  int mapping_error(int error);
  int unmap();
  void round_changes_to_pages();
  int hold(std::int64_t position, std::size_t size);
  int load_window_at(std::int64_t position);
  io_result read_kept(std::int64_t offset, std::uint8_t* buffer, std::size_t size);
  int write_back();
  void drop_changes() {
    changed_begin_ = SIZE_MAX;
    changed_end_ = 0;
  }

  std::unique_ptr<raw_file> file_;
  std::size_t block_;
  std::size_t capacity_;  // the block and the slack
  // Page-aligned, as the system copies to and from such buffers fastest.
  struct page_aligned_delete {
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{PAGE}); }
  };
  using buffer = std::unique_ptr<std::uint8_t[], page_aligned_delete>;
  buffer window_;
  std::int64_t window_start_ = 0;
  std::size_t window_length_ = 0;         // bytes of the file in the window
  bool window_to_end_ = false;            // the file ended inside the window when it was read
  std::size_t changed_begin_ = SIZE_MAX;  // the changed span, as window
  std::size_t changed_end_ = 0;           // indexes; empty unless begin < end
  std::int64_t kept_size_ = -1;           // see keep_size; -1 until then
  std::int64_t whole_pages_from_ = 0;     // see allow_whole_pages; none until then
  std::int64_t whole_pages_to_ = 0;

  // The mapped data (see map_data), as file offsets: the mapping begins at
  // map_start_ and views reach map_end_; the window's block is
  // [window_start_, block_end_), populated up to populated_end_.
  std::unique_ptr<mapped_range> mapping_;
  bool writable_ = false;
  map_use use_ = map_use::reading;  // what windows are populated for now
  std::int64_t map_start_ = 0;
  std::int64_t map_end_ = 0;
  std::int64_t block_end_ = 0;
  std::int64_t populated_end_ = 0;
};

}  // namespace tessik
