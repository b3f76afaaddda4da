// SPDX-License-Identifier: MIT
// The real file system, through POSIX calls.
#pragma once

#include "io/raw_file.hpp"

namespace tessik {

class posix_file_system final : public file_system {
 public:
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) override;
};

}  // namespace tessik
