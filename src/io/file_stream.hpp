// SPDX-License-Identifier: MIT
// The one stream through which the program reads and writes a file.
//
// It gives windows of the file in memory, reads, writes, and the bytes
// that the frame walk changed through a view, from one of two sources: a
// copied window (copied_source.hpp), with which every stream begins, or a
// shared mapping of the MPEG data (mapped_source.hpp), which map_data hands
// the file over to. The walk, the scan and the locator say the same to
// either. Memory use is one window, whatever the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

#include "io/bus_fault.hpp"
#include "io/copied_source.hpp"
#include "io/mapped_source.hpp"
#include "io/raw_file.hpp"
#include "io/window_source.hpp"

namespace tessik {

// 64 KiB keeps system calls few while the window stays in the processor's
// cache between the read that fills it and the write that empties it: 32 KiB
// doubles the system calls and measured 10 % slower, and from 128 KiB up,
// small files measured slower (bench/run.sh).
inline constexpr std::size_t UPDATE_BLOCK = 64 * 1024;
// The report pass reads a few fields near the start of the file.
inline constexpr std::size_t PROBE_BLOCK = 4 * 1024;

class file_stream {
  // Copied until map_data hands the file over to a mapping.
  std::variant<copied_source, mapped_source> source_;

  // Calls the source that the stream has: the calls below are the same
  // whichever it is.
  template <class Call>
  decltype(auto) with_source(Call&& call) {
    return std::visit(call, source_);
  }
  template <class Call>
  decltype(auto) with_source(Call&& call) const {
    return std::visit(call, source_);
  }

 public:
  // Copied windows of block bytes and the slack; the block is the most that
  // the file's window_limit allows, but never less than the slack.
  file_stream(std::unique_ptr<raw_file> file, std::size_t block);
  file_stream(const file_stream&) = delete;
  file_stream& operator=(const file_stream&) = delete;
  file_stream(file_stream&&) noexcept = default;
  file_stream& operator=(file_stream&&) = delete;
  ~file_stream();

  // Reads up to size bytes at offset. A count below size with error 0
  // means the file ended.
  read_result read_at(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
    return with_source([&](auto& s) { return s.read_at(offset, buffer, size); });
  }

  // Reads up to size bytes at offset without moving the window: from the
  // window when it holds them, else from the file, for a few bytes far from
  // where the window is needed. Nothing may be pending.
  read_result read_leaving_window(std::int64_t offset, std::uint8_t* buffer, std::size_t size) {
    return with_source([&](auto& s) { return s.read_leaving_window(offset, buffer, size); });
  }

  // Takes the file's size now as the size it must keep: from then on a read
  // that ends before it fails as cut instead of
  // reading too little, and so does every write that would reach past the
  // file's end as it is right before the write, instead of growing the file
  // back.
  failure keep_size(std::int64_t& size) {
    return with_source([&](auto& s) { return s.file().keep_size(size); });
  }

  // A view from position on. The window is moved unless it already holds
  // at_least bytes from there, or all that the file has; at_least is at
  // most the slack.
  failure view_at(std::int64_t position, std::size_t at_least, window_view& view) {
    return with_source([&](auto& s) { return s.view_at(position, at_least, view); });
  }
  // From here on, views of [from, to) come from a shared mapping of the
  // file (on Linux), writable for the use, windows of it populated before
  // they are looked at: stores into a view are then the file's writes.
  // They are populated for reading, which dirties no page, until
  // store_from. Where the file cannot be mapped, the kernel cannot
  // populate, [from, to) holds a hole, or changes are pending, nothing
  // changes and the views stay copies. Gives the failure of the first
  // window, if any. Only with the program's handler of SIGBUS installed.
  failure map_data(std::int64_t from, std::int64_t to, map_use use, const bus_fault_handler& faults);
  // Whether views may be stored into now: always when they are copies;
  // mapped, once store_from was called.
  bool ready_to_store() const {
    return with_source([&](auto& s) { return s.ready_to_store(); });
  }
  // Stores come from position on, which lies in the window of the last
  // view: a mapped window is populated for writing again from position's
  // page, and every window after it. So a walk that changes nothing dirties
  // no page and leaves the file's modification time, and one that changes a
  // late frame dirties only what follows it. Outside guarded work.
  failure store_from(std::int64_t position) {
    return with_source([&](auto& s) { return s.store_from(position); });
  }

  // Runs work, which reads and changes bytes of views, so that a fault of
  // the mapping (SIGBUS) ends it instead of the process: gives none, or
  // the failure that the fault stands for (cut where the file became
  // shorter). The work keeps the rule of run_guarded in bus_fault.hpp: no
  // destructor left to run, no lock, no allocation, nothing thrown. Without
  // a mapping it just runs.
  template <class Work>
  failure guarded(Work& work) {
    static_assert(std::is_trivially_destructible_v<Work> && std::is_nothrow_invocable_v<Work&>,
                  "guarded work holds nothing to destroy and throws nothing");
    return with_source([&](auto& s) { return s.guarded(work); });
  }

  // The walk changed these bytes through the view (they lie inside it).
  void changed(const std::uint8_t* at, std::size_t size) {
    with_source([&](auto& s) { s.changed(at, size); });
  }
  // Lets write-backs of copied windows round the changed span out to whole
  // pages, as long as they stay inside [from, to): bytes there that the
  // walk did not change are then written back as they were read.
  void allow_whole_pages(std::int64_t from, std::int64_t to) {
    with_source([&](auto& s) { s.allow_whole_pages(from, to); });
  }

  // Whether a write of 4 or 8 bytes is one store, which a kill cannot split
  // (mapped); else a write goes to the file as a system call, and the
  // fewer bytes it holds, the fewer a cut can leave half-written.
  bool writes_are_single_stores() const {
    return with_source([&](auto& s) { return s.writes_are_single_stores(); });
  }
  // Writes back what is pending, then writes these bytes at once. Mapped,
  // they are stored: 4 or 8 bytes by one store, guarded as above.
  failure write_at(std::int64_t position, const std::uint8_t* data, std::size_t size) {
    return with_source([&](auto& s) { return s.write_at(position, data, size); });
  }

  // Writes back what is pending now: none, or the write-back's failure.
  // A cut comes from the look at the size before the write, so then
  // nothing of it was written.
  failure write_pending() {
    return with_source([&](auto& s) { return s.write_pending(); });
  }
  // Whether the file still has the size that it must keep: none, cut, or
  // the failed look.
  failure check_kept_size() {
    return with_source([&](auto& s) { return s.file().check_kept_size(); });
  }
  // Before the last stores of a walk: on a file system that is not local,
  // writes back what was stored into the mapping from from on (copied: what
  // was written) and waits for it, so that the writes after this reach the
  // file system after it; its failure where that failed. Nothing on a
  // local file system.
  failure settle(std::int64_t from) {
    return with_source([&](auto& s) { return s.settle(from); });
  }
  // Makes the size bytes at position ready for the stores of write_at
  // (mapped: populated for writing), so that little but the stores is left
  // between a look at the size and them. None, or the populate's failure.
  failure prepare_stores(std::int64_t position, std::size_t size) {
    return with_source([&](auto& s) { return s.prepare_stores(position, size); });
  }

  // Writes back what is pending and closes the file; gives the first failure.
  failure close() {
    return with_source([&](auto& s) { return s.close(); });
  }
  // The file, still open and locked, for the run's next pass. Nothing may
  // be pending.
  std::unique_ptr<raw_file> release() {
    return with_source([&](auto& s) { return s.file().release(); });
  }
};

}  // namespace tessik
