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
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) override;
};

// A HANDLE that a caller opened and keeps, as the file of every open: read
// and written at offsets (its file pointer is where it was after each call),
// locked as the system's files are, unlocked and never closed at the end. It
// may be open for overlapped I/O. For update only where it was opened with
// FILE_WRITE_DATA (else OPENED_FOR_APPENDING where it has FILE_APPEND_DATA
// alone, EBADF otherwise), and only a file on a volume.
class handle_file_system final : public file_system {
 public:
  explicit handle_file_system(void* handle) : handle_(handle) {}
  std::unique_ptr<raw_file> open(const char* path, open_mode mode, failure& why) override;

 private:
  void* handle_;
};

// The errno value that the C runtime gives for a Windows error code, so
// that a failure reads as it does on POSIX systems.
int errno_from_windows_error(unsigned long code);

}  // namespace tessik
