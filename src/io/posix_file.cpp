#include "io/posix_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    // A failed close may be the first report of a failed write; EINTR leaves
    // the descriptor closed on Linux, so it is not retried.
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<raw_file> posix_file_system::open(const char* path, open_mode mode, int& error) {
  const int flags = (mode == open_mode::update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  error = 0;
  return std::make_unique<posix_file>(fd);
}

}  // namespace tessik
