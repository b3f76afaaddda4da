// SPDX-License-Identifier: MIT
// A file system held in memory, for running the whole program in-process:
// the tests and the fuzzer use it in place of the disk, and make it fail.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/raw_file.hpp"

namespace tessik {

class memory_file_system final : public file_system {
 public:
  // What reached the file, in order: a populate, release or sync of the
  // mapping, a store through it (the first frame's; the walk's own stores
  // into views are not seen one by one), a write, a look at the size, and
  // the unmap. Offsets are the file's; a size look gives the size seen.
  enum class event_kind { populate_read, populate_write, release, sync, store, write, size, unmap };
  struct event {
    event_kind kind;
    std::uint64_t from;
    std::uint64_t to;
    int result;  // the errno it gave, 0 for none
  };

  struct entry {
    std::vector<std::uint8_t> bytes;
    bool writable = true;
    // Injected failures (EIO): a read that reaches the offset stops there, a
    // write that reaches it writes nothing, and close can fail after
    // everything was written.
    std::uint64_t fail_reads_at = UINT64_MAX;
    std::uint64_t fail_writes_at = UINT64_MAX;
    bool fail_close = false;
    // The read or write call of that number (from 1, over every open of the
    // file) fails with EIO and moves nothing; 0 for none.
    int fail_read_number = 0;
    int fail_write_number = 0;
    // What another program does to the file right after each read or
    // write call: called with the call's kind, number and offset.
    std::function<void(std::vector<std::uint8_t>& bytes, bool write, int number, std::uint64_t offset)> after_call;
    std::size_t window_limit = SIZE_MAX;
    // Another program holds the lock: this many tries find it busy.
    int busy_locks = 0;
    // What happened, for the tests to look at.
    int opens = 0;
    int reads = 0;
    int writes = 0;
    int exclusive_locks = 0;  // granted
    int shared_locks = 0;

    // A shared mapping of the file (Linux): loads and stores are its bytes,
    // and past its end, once another program cut it, they fault (SIGBUS)
    // as in a real one. Off unless mappable, and then the walk copies.
    bool mappable = false;
    // The kind of file system the file lies on.
    bool local_file_system = true;
    // The errno that every sync of the mapping gives; 0 for none.
    int fail_sync = 0;
    // The populate of that number (from 1) gives populate_error; 0 for none.
    int fail_populate_number = 0;
    int populate_error = EIO;
    int populates = 0;
    int syncs = 0;
    std::vector<event> log;
    // Called right after each event of the log, with the bytes as they
    // then stand: it may change them as another program would (a cut
    // shrinks the file under the mapping). It runs inside guarded work for
    // a store, so it must not fault.
    std::function<void(entry& file, const event& e)> on_event;
    // The file's bytes while mapped, so that stores are the file's.
    int mapped_fd = -1;

    // Another program cuts the file to size, under any mapping of it.
    void cut_to(std::size_t size);
  };

  std::map<std::string, entry> files;

  std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) override;
};

}  // namespace tessik
