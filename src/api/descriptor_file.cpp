// SPDX-License-Identifier: MIT
#include "api/descriptor_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_errors.hpp"

namespace tessik {
namespace {

// Serves one regular file through a descriptor that the caller owns, so nothing here closes it.
// The open at the end checks the descriptor and wraps it; try_lock then takes the locks and sets
// locked_, and close, which the destructor calls too, gives them back. Results are 0 or an errno
// value, and locked_ is the one thing that changes.
class descriptor_file final : public raw_file {
 public:
  explicit descriptor_file(int fd) : fd_(fd) {}
  // A copy would carry locked_ along, and the first of the two to end would drop the locks under
  // the other.
  descriptor_file(const descriptor_file&) = delete;
  descriptor_file& operator=(const descriptor_file&) = delete;
  ~descriptor_file() override { close(); }

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    std::size_t done = 0;
    // pread may give fewer bytes than asked, so the loop goes on from done. The end of the file is
    // no error: 100 bytes asked at offset 50 of a 120-byte file give {70, 0}.
    while (done < size) {
      const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return {done, errno};
      }
      if (n == 0) break;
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
      // Without this, a write that makes no progress would loop for ever.
      if (n == 0) return EIO;
      done += static_cast<std::size_t>(n);
    }
    return 0;
  }

  // fstat, not lseek: the descriptor's offset is the caller's.
  int size(std::uint64_t& size) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return errno;
    size = static_cast<std::uint64_t>(st.st_size);
    return 0;
  }

  // The caller keeps the descriptor: only the locks go.
  int close() override {
    // A second close does nothing: the locks belong to the open file that the caller shares, and
    // it may have locked it again since.
    if (locked_) {
      ::flock(fd_, LOCK_UN);
#ifdef F_OFD_SETLK
      // Start and length 0 from SEEK_SET mean the whole file, however long it grows.
      struct flock whole {};
      whole.l_type = F_UNLCK;
      whole.l_whence = SEEK_SET;
      ::fcntl(fd_, F_OFD_SETLK, &whole);
#endif
      locked_ = false;
    }
    return 0;
  }

  // Both kinds of lock, as the library's own opens take them.
  lock_result try_lock(bool exclusive) override {
#ifdef F_OFD_SETLK
    struct flock whole {};
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    // This only asks, before anything is taken; F_UNLCK in the answer means that no other lock
    // conflicts.
    if (::fcntl(fd_, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK) return lock_result::busy;
#endif
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) return lock_result::busy;
      break;
    }
    locked_ = true;
#ifdef F_OFD_SETLK
    struct flock record {};
    record.l_type = exclusive ? F_WRLCK : F_RDLCK;
    record.l_whence = SEEK_SET;
    while (::fcntl(fd_, F_OFD_SETLK, &record) != 0) {
      if (errno == EINTR) continue;
      // Another program locked the file after the question above. The flock lock goes back, so
      // that busy leaves nothing held.
      if (errno == EAGAIN || errno == EACCES) {
        ::flock(fd_, LOCK_UN);
        locked_ = false;
        return lock_result::busy;
      }
      break;
    }
#endif
    return lock_result::granted;
  }

  // No name to check: the caller's descriptor is the file.
  bool is_named_by(const char*) override { return true; }

 private:
  int fd_;
  bool locked_ = false;
};

}  // namespace

std::unique_ptr<raw_file> descriptor_file_system::open(const char*, open_mode mode, int& error) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    error = errno;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : file_errors::NOT_A_REGULAR_FILE;
    return nullptr;
  }
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) {
    error = errno;
    return nullptr;
  }
  // The access mode is a field of several values, not a bit, so it is masked and then compared.
  if (mode == open_mode::update && (flags & O_ACCMODE) == O_RDONLY) {
    error = EBADF;
    return nullptr;
  }
  return std::make_unique<descriptor_file>(fd_);
}

}  // namespace tessik
