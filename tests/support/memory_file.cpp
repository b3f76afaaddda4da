// SPDX-License-Identifier: MIT
#include "support/memory_file.hpp"

#include <algorithm>
#include <cerrno>

namespace tessik {
namespace {

// Serves reads, writes and locks from an entry in the file system's map, failing where the entry
// says so. Each open makes a new handle, but bytes, counters and injected failures live in the
// entry, so they carry over from one open to the next. The handle only refers to the entry, which
// must stay in the map while the handle is used.
class memory_file final : public raw_file {
 public:
  explicit memory_file(memory_file_system::entry& entry) : entry_(entry) {}

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    auto& bytes = entry_.bytes;
    // Counted before any failure is decided, so a failed read uses up its number too.
    const int number = ++entry_.reads;
    if (number == entry_.fail_read_number) return {0, EIO};
    io_result result{0, 0};
    if (offset < bytes.size()) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
      // With fail_reads_at 10, a read of 4 bytes at 8 yields 2 bytes and EIO, while one that ends
      // exactly at 10 succeeds.
      if (offset + n > entry_.fail_reads_at) {
        n = offset < entry_.fail_reads_at ? static_cast<std::size_t>(entry_.fail_reads_at - offset) : 0;
        result.error = EIO;
      }
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
      result.count = n;
    }
    // Runs after the copy, so this read returns the old bytes and only later calls see the change.
    if (entry_.after_call) entry_.after_call(bytes, false, number, offset);
    return result;
  }

  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    auto& bytes = entry_.bytes;
    if (++entry_.writes == entry_.fail_write_number || offset + size > entry_.fail_writes_at) return EIO;
    // A write past the end fills the gap with zeros.
    if (offset + size > bytes.size()) bytes.resize(offset + size);
    std::copy_n(data, size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    if (entry_.after_call) entry_.after_call(bytes, true, entry_.writes, offset);
    return 0;
  }

  int size(std::uint64_t& size) override {
    size = entry_.bytes.size();
    return 0;
  }

  int close() override { return entry_.fail_close ? EIO : 0; }

  lock_result try_lock(bool exclusive) override {
    if (entry_.busy_locks > 0) {
      --entry_.busy_locks;
      return lock_result::busy;
    }
    ++(exclusive ? entry_.exclusive_locks : entry_.shared_locks);
    return lock_result::granted;
  }

  bool is_named_by(const char*) override { return true; }

  std::size_t window_limit() const override { return entry_.window_limit; }

 private:
  memory_file_system::entry& entry_;
};

}  // namespace

std::unique_ptr<raw_file> memory_file_system::open(const char* path, open_mode mode, int& error) {
  const auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return nullptr;
  }
  // Counted before the permission check, so a refused update is an open too.
  ++it->second.opens;
  if (mode == open_mode::update && !it->second.writable) {
    error = EACCES;
    return nullptr;
  }
  error = 0;
  return std::make_unique<memory_file>(it->second);
}

}  // namespace tessik
