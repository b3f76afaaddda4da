// SPDX-License-Identifier: MIT
#include "io/posix_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_errors.hpp"

namespace tessik {
namespace {

class posix_file final : public raw_file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;
  ~posix_file() override { close(); }

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return {done, errno};
      }
      if (n == 0) break;  // end of file
      done += static_cast<std::size_t>(n);
    }
    return {done, 0};
  }

  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;  // no progress: give up rather than spin
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  int size(std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    // A failed close may be the first report of a failed write. EINTR leaves
    // the descriptor closed with the data in place, so it is no failure.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

  void lock(bool exclusive) override {
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0 && errno == EINTR) {
    }
  }

 private:
  int fd_;
};

// EISDIR for a folder, NOT_A_REGULAR_FILE for FIFOs, sockets and devices.
int kind_error(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : file_errors::NOT_A_REGULAR_FILE;
}

}  // namespace

std::unique_ptr<raw_file> posix_file_system::open(const char* path, open_mode mode, int& error) {
  // Opening a FIFO waits for a writer and opening a device can act on it,
  // so anything but a regular file is refused before it is opened. O_NONBLOCK
  // covers one that takes its place between the two calls.
  struct stat st {};
  if (::stat(path, &st) == 0 && (error = kind_error(st)) != 0) return nullptr;

  const int flags = (mode == open_mode::update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  auto file = std::make_unique<posix_file>(fd);
  if (::fstat(fd, &st) != 0) {
    error = errno;
    return nullptr;
  }
  if ((error = kind_error(st)) != 0) return nullptr;
  // Reads and writes of a regular file never block anyway; the flag goes so
  // that nothing below depends on that.
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return file;
}

}  // namespace tessik
