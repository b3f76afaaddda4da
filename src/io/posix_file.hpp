// SPDX-License-Identifier: MIT
// The real file system, through POSIX calls.
#pragma once

#include "io/raw_file.hpp"

namespace tessik {

class posix_file_system final : public file_system {
 public:
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) override;
};

// A descriptor that a caller opened and keeps, as the file of every open:
// read and written at offsets (its own offset never moves), locked as the
// system's files are, unlocked and never closed at the end. For update only
// where it was opened for writing (else EBADF) and without O_APPEND (else
// OPENED_FOR_APPENDING), and only a regular file.
class descriptor_file_system final : public file_system {
 public:
  explicit descriptor_file_system(int fd) : fd_(fd) {}
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) override;

 private:
  int fd_;
};

}  // namespace tessik
