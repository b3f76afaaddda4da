// SPDX-License-Identifier: MIT
// A descriptor that the library's caller opened and keeps, as a file of the
// core: read and written at offsets (the descriptor's own offset never
// moves), locked as the library's own opens lock, unlocked and never closed
// at the end.
#pragma once

#include <memory>

#include "io/raw_file.hpp"

namespace tessik {

// Opens give the descriptor, for update only where it was opened for
// writing (else EBADF), and only when it is a regular file.
class descriptor_file_system final : public file_system {
 public:
  explicit descriptor_file_system(int fd) : fd_(fd) {}
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) override;

 private:
  int fd_;
};

}  // namespace tessik
