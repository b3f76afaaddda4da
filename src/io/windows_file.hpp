// SPDX-License-Identifier: MIT
// The real file system, through the Windows API. File names are UTF-8.
#pragma once

#include <cstdint>

#include "io/raw_file.hpp"

namespace tessik {

// The byte that a run locks, far past any end of file. Windows locks are
// mandatory: a lock on the file's own bytes would make other programs'
// reads of them fail. This one blocks no one's reads or writes, yet a
// second run that asks for it waits.
inline constexpr std::uint64_t WINDOWS_LOCK_BYTE = 0xFFFFFFFFFFFFFFFE;

class windows_file_system final : public file_system {
 public:
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, int& error) override;
};

// The errno value that the C runtime gives for a Windows error code, so
// that a failure reads as it does on POSIX systems.
int errno_from_windows_error(unsigned long code);

}  // namespace tessik
