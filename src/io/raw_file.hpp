// SPDX-License-Identifier: MIT
// The operating system's side of a file: positioned reads and writes, the
// size, and close. Errors are errno values, 0 for none. The stream type is
// built on this so that tests can put a file in memory or make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/failure.hpp"
#include "io/single_store.hpp"

namespace tessik {

struct io_result {
  std::size_t count;  // bytes moved; fewer than asked only at the end of the file or on error
  int error;          // errno, or 0
};

enum class lock_result {
  granted,
  busy,         // held by another program
  unsupported,  // the file system refuses locks
};

// A shared mapping of part of a file: its loads and stores are the file's
// bytes in the page cache. Offsets are into the mapped part; the system's
// page size is the mapping's own business.
class mapped_range {
 public:
  virtual ~mapped_range() = default;  // unmaps
  // The first mapped byte.
  virtual std::uint8_t* bytes() = 0;
  // Brings the pages of [from, to) into the page tables, for stores where
  // for_writing: 0, EINVAL where the kernel cannot populate, or the error:
  // ENOSPC where a page of a hole could get no block for writing, EIO where
  // a page could not be read. A failure stores nothing. Populated for
  // reading, a page stays clean.
  virtual int populate(std::size_t from, std::size_t to, bool for_writing) = 0;
  // The whole pages inside [from, to) leave the page tables; what was
  // stored into them stays in the page cache.
  virtual void release(std::size_t from, std::size_t to) = 0;
  // Writes the stored pages of [from, to) back to the file system and waits
  // for them: 0 once they are there, or the error of the write-back.
  virtual int sync(std::size_t from, std::size_t to) = 0;
  // Stores size bytes at offset at: 4 or 8 of them by one store, which a
  // kill cannot split. May fault (SIGBUS): only inside guarded work.
  virtual void store(std::size_t at, const std::uint8_t* data, std::size_t size) {
    if (size == 4) {
      store_4(bytes() + at, data);
    } else if (size == 8) {
      store_8(bytes() + at, data);
    } else {
      std::memcpy(bytes() + at, data, size);
    }
  }
};

class raw_file {
 public:
  virtual ~raw_file() = default;
  virtual io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) = 0;
  virtual int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) = 0;
  virtual int size(std::uint64_t& size) = 0;
  virtual int close() = 0;
  // Tries to take an advisory lock on the whole file, held until close: a
  // shared one for reading, an exclusive one for changing, of the kinds
  // that other programs take. Busy when another program holds a lock in
  // the way; unsupported where the file system refuses locks, and the run
  // goes on unlocked. It never waits: the caller tries again.
  virtual lock_result try_lock(bool exclusive) = 0;
  // Whether path still leads to this file: the same device and inode (on
  // Windows, volume and file index). Another program may have put another
  // file in its place, by rename, since the open.
  virtual bool is_named_by(const char* path) = 0;
  // Whether [from, to) holds a hole of a sparse file (a range without
  // blocks, which reads as zeros); false where the system cannot tell.
  virtual bool has_hole(std::uint64_t from, std::uint64_t to) {
    (void)from, (void)to;
    return false;
  }
  // The largest window the stream may keep of this file. Only tests lower
  // it, to put window edges in every place.
  virtual std::size_t window_limit() const { return SIZE_MAX; }
  // Whether the file lies on a local file system (a disk's or memory's),
  // whose page cache the kernel writes back on its own and whose write
  // errors do not wait for close. A network or user-space file system, or
  // one of a kind not known, is not local: it may report a failed
  // write-back of stored pages only at close, in no set order.
  virtual bool on_local_file_system() { return false; }
  // Writes what was written to the file back to its file system and waits
  // for it (fdatasync): 0, or the write-back's error. Nothing where the
  // system has no such wait to give.
  virtual int sync_data() { return 0; }
  // A shared mapping of size bytes from offset, writable for a file open for
  // update where for_writing; null where this file cannot be mapped.
  virtual std::unique_ptr<mapped_range> map(std::uint64_t offset, std::size_t size, bool for_writing) {
    (void)offset, (void)size, (void)for_writing;
    return nullptr;
  }
};

enum class open_mode {
  read_only,  // an existing file, for reading
  update,     // an existing file, for reading and writing, never truncated
};

class file_system {
 public:
  virtual ~file_system() = default;
  // Opens a regular file, without waiting on FIFOs or devices. Null, with
  // why set (see open_failure), when it cannot.
  virtual std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) = 0;
};

// Why an open in mode failed with errno error: it cannot be opened, or
// cannot be opened for update.
inline failure open_failure(open_mode mode, int error) {
  return {mode == open_mode::update ? failure_kind::cannot_update : failure_kind::cannot_open, error};
}

}  // namespace tessik
