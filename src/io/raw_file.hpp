// SPDX-License-Identifier: MIT
// The operating system's side of a file: positioned reads and writes, the
// size, and close. Errors are errno values, 0 for none. The stream type is
// built on this so that tests can put a file in memory or make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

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
  // The largest window the stream may keep of this file. Only tests lower
  // it, to put window edges in every place.
  virtual std::size_t window_limit() const { return SIZE_MAX; }
};

enum class open_mode {
  read_only,  // an existing file, for reading
  update,     // an existing file, for reading and writing, never truncated
};

class file_system {
 public:
  virtual ~file_system() = default;
  // Opens a regular file, without waiting on FIFOs or devices. Null, with
  // error set to an errno value or a file_errors code, when it cannot.
  virtual std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) = 0;
};

}  // namespace tessik
