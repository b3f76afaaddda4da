// SPDX-License-Identifier: MIT
// A file system held in memory, for running the whole program in-process:
// the tests and the fuzzer use it in place of the disk, and make it fail.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "io/raw_file.hpp"

namespace tessik {

class memory_file_system final : public file_system {
 public:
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
  };

  std::map<std::string, entry> files;

  std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) override;
};

}  // namespace tessik
