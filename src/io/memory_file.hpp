// A file system held in memory, for running the whole program in-process:
// the tests and the fuzzer use it in place of the disk.
#pragma once

#include <cstdint>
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
    // Injected failures (EIO): a read or write that reaches the offset stops
    // there, and close can fail after everything was written.
    std::uint64_t fail_reads_at = UINT64_MAX;
    std::uint64_t fail_writes_at = UINT64_MAX;
    bool fail_close = false;
    std::size_t window_limit = SIZE_MAX;
  };

  std::map<std::string, entry> files;

  std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) override;
};

}  // namespace tessik
