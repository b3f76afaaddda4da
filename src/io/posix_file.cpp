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

  // The size as lseek gives it: it is looked at before every write-back,
  // and fstat measured ten times the cost (a 64 KiB copy floor 10 % slower
  // with one fstat per block, 1 % with one lseek).
  int size(std::uint64_t& size) override {
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return errno;
    size = static_cast<std::uint64_t>(end);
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

  // Two kinds of lock, as programs take one or the other: flock, and a
  // record lock over the whole file as fcntl and lockf take it. On Linux
  // they do not see each other, so both are taken; the record lock is an
  // open file description lock, owned like flock by this descriptor, so
  // that on NFS, where flock is carried out as a record lock, the two are
  // one owner's and cannot wait for each other. Where flock and record
  // locks are one kind (the BSDs, macOS), flock alone. One kind is never
  // kept while the other is busy: a reader that one program admits must not
  // wait behind a run that waits for another.
  //
  // While another program holds a record lock, it is only looked at
  // (F_OFD_GETLK): taking flock between tries and dropping it again would
  // refuse a third program's flock for that moment. What is left is the
  // moment between the look and the lock, when a record lock taken by
  // another program makes this run drop its flock again.
  lock_result try_lock(bool exclusive) override {
    if (record_lock_in_the_way(exclusive)) return lock_result::busy;
    const lock_result whole = take_flock(exclusive);
    if (whole == lock_result::busy) return whole;
    const lock_result record = take_record_lock(exclusive);
    if (record == lock_result::busy) {
      drop_flock();
      return record;
    }
    return whole == lock_result::granted ? whole : record;
  }

  bool is_named_by(const char* path) override {
    struct stat mine {
    }, named{};
    return ::fstat(fd_, &mine) == 0 && ::stat(path, &named) == 0 && mine.st_dev == named.st_dev &&
           mine.st_ino == named.st_ino;
  }

 private:
  lock_result take_flock(bool exclusive) {
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      return errno == EWOULDBLOCK ? lock_result::busy : lock_result::unsupported;
    }
    return lock_result::granted;
  }
  void drop_flock() { ::flock(fd_, LOCK_UN); }

#ifdef F_OFD_SETLK
  // Whether another program's record lock would refuse this one; where the
  // kernel cannot tell, the lock itself will.
  bool record_lock_in_the_way(bool exclusive) { struct flock whole { };
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    int status;
    do {
      status = ::fcntl(fd_, F_OFD_GETLK, &whole);
    } while (status != 0 && errno == EINTR);
    return status == 0 && whole.l_type != F_UNLCK;
  }

  lock_result take_record_lock(bool exclusive) { struct flock whole { };
    whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;  // from 0 to the end, however far it grows
    while (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
      if (errno == EINTR) continue;
      // EINVAL: a kernel older than these locks (Linux 3.15).
      return errno == EAGAIN || errno == EACCES ? lock_result::busy : lock_result::unsupported;
    }
    return lock_result::granted;
  }
#else
  bool record_lock_in_the_way(bool) { return false; }
  lock_result take_record_lock(bool) { return lock_result::unsupported; }
#endif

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
