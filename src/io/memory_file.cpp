/*
 * Keeps each file's bytes in a map entry found by path, so a later open of the same path reads
 * what an earlier one wrote. An open file only refers to its entry's vector: the entry must
 * outlive it.
 */
#include "io/memory_file.hpp"

#include <algorithm>
#include <cerrno>

namespace tessik {
namespace {

class memory_file final : public raw_file {
 public:
  explicit memory_file(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    // Also keeps the subtraction below from wrapping. Of 10 bytes, a read of 8 at offset 6 gives
    // 4.
    if (offset >= bytes_.size()) return {0, 0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_.size() - offset));
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
    return {n, 0};
  }

  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    // A gap is filled with zeros: 4 bytes written at 12 into 10 make 16, with 10 and 11 zero.
    if (offset + size > bytes_.size()) bytes_.resize(offset + size);
    std::copy_n(data, size, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
    return 0;
  }

  int size(std::uint64_t& size) override {
    size = bytes_.size();
    return 0;
  }

  int close() override { return 0; }

 private:
  std::vector<std::uint8_t>& bytes_;
};

}  // namespace

std::unique_ptr<raw_file> memory_file_system::open(const char* path, open_mode mode, int& error) {
  const auto it = files.find(path);
  if (it == files.end()) {
    error = ENOENT;
    return nullptr;
  }
  // An entry that is not writable still opens for reading.
  if (mode == open_mode::update && !it->second.writable) {
    error = EACCES;
    return nullptr;
  }
  error = 0;
  return std::make_unique<memory_file>(it->second.bytes);
}

}  // namespace tessik
