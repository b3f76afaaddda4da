// SPDX-License-Identifier: MIT
#include "io/posix_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace tessik {
namespace {

// Whether [from, to) of the file holds a hole of a sparse file: a range
// without blocks, which reads as zeros. False where the system cannot tell
// (lseek then puts the only hole at the file's end). A borrowed descriptor's
// offset is put back: it is the caller's.
bool holds_hole(int fd, bool borrowed, std::uint64_t from, std::uint64_t to) {
#ifdef SEEK_HOLE
  const off_t offset = borrowed ? ::lseek(fd, 0, SEEK_CUR) : -1;
  const off_t hole = ::lseek(fd, static_cast<off_t>(from), SEEK_HOLE);
  if (offset >= 0) ::lseek(fd, offset, SEEK_SET);
  return hole >= 0 && static_cast<std::uint64_t>(hole) < to;
#else
  (void)fd, (void)borrowed, (void)from, (void)to;
  return false;
#endif
}

#ifdef MADV_POPULATE_WRITE
// mmap with MAP_SHARED: stores go into the page cache, and a store never
// extends the file: past its end the kernel refuses it with SIGBUS.
class posix_mapping final : public mapped_range {
 public:
  posix_mapping(int fd, bool borrowed, std::uint64_t start, std::uint8_t* base, std::size_t length, std::size_t lead)
      : fd_(fd), borrowed_(borrowed), start_(start), base_(base), length_(length), lead_(lead) {}
  posix_mapping(const posix_mapping&) = delete;
  posix_mapping& operator=(const posix_mapping&) = delete;
  ~posix_mapping() override { ::munmap(base_, length_); }

  std::uint8_t* bytes() override { return base_ + lead_; }

  int populate(std::size_t from, std::size_t to, bool for_writing) override {
    const std::size_t begin = (lead_ + from) / page() * page();
    const std::size_t end = std::min(length_, lead_ + to);
    if (end <= begin) return 0;
    while (::madvise(base_ + begin, end - begin, for_writing ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) != 0) {
      if (errno == EINTR) continue;
      return errno == EINVAL ? EINVAL : failed_populate(errno, begin, end, for_writing);
    }
    return 0;
  }

  void release(std::size_t from, std::size_t to) override {
    const std::size_t begin = (lead_ + from + page() - 1) / page() * page();
    const std::size_t end = std::min(length_, lead_ + to) / page() * page();
    if (end > begin) ::madvise(base_ + begin, end - begin, MADV_DONTNEED);
  }

  // MS_SYNC waits for the write-back and gives its error: on a network or
  // user-space file system the first report of a failed write.
  int sync(std::size_t from, std::size_t to) override {
    const std::size_t begin = (lead_ + from) / page() * page();
    const std::size_t end = std::min(length_, lead_ + to);
    if (end <= begin) return 0;
    while (::msync(base_ + begin, end - begin, MS_SYNC) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  static std::size_t page() {
    static const std::size_t size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return size;
  }

 private:
  // EFAULT is the kernel's word for a populate that met what a load or
  // store would have met as SIGBUS. Only a store into a hole needs a block,
  // so only a populate for writing of pages that had none, on a file system
  // with no block left, ran out of space; every other failure is the page's
  // read (read-only and full file systems report no free blocks whatever
  // failed).
  int failed_populate(int error, std::size_t begin, std::size_t end, bool for_writing) const {
    if (error != EFAULT && error != EIO) return error;
    if (!for_writing) return EIO;
    struct statvfs fs {};
    if (::fstatvfs(fd_, &fs) != 0 || fs.f_bavail != 0) return EIO;
    return holds_hole(fd_, borrowed_, start_ + begin, start_ + end) ? ENOSPC : EIO;
  }

  int fd_;
  bool borrowed_;
  std::uint64_t start_;  // the file offset of the page boundary where the mapping begins
  std::uint8_t* base_;
  std::size_t length_;
  std::size_t lead_;  // from the page boundary where the mapping begins to the offset asked for
};
#endif

#ifdef __linux__
// The kinds of file system, by statfs's f_type, whose page cache the kernel
// writes back to a disk or keeps in memory, and that report a write's
// failure without waiting for close. Any other kind is not local.
constexpr unsigned long LOCAL_FILE_SYSTEMS[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0xF2F52010,  // f2fs
    0x01021994,  // tmpfs
    0x858458f6,  // ramfs
    0x3153464a,  // jfs
    0x52654973,  // reiserfs
    0x3434,      // nilfs2
    0xca451a4e,  // bcachefs
    0x2fc12fc1,  // zfs
    0x4d44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x7366746e,  // ntfs3
    0x482b,      // hfsplus
    0x15013346,  // udf
    0x794c7630,  // overlay: stores go to its upper layer, which is one of the above
};

bool local_kind(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  const auto kind = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  return std::find(std::begin(LOCAL_FILE_SYSTEMS), std::end(LOCAL_FILE_SYSTEMS), kind) != std::end(LOCAL_FILE_SYSTEMS);
}
#else
bool local_kind(int) { return false; }  // nothing is mapped elsewhere
#endif

class posix_file final : public raw_file {
 public:
  // A borrowed descriptor is someone else's: never closed here, its
  // offset never moved, its locks dropped at close.
  explicit posix_file(int fd, bool borrowed = false) : fd_(fd), borrowed_(borrowed) {}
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
    if (borrowed_) {
      struct stat st {};
      if (::fstat(fd_, &st) != 0) return errno;
      size = static_cast<std::uint64_t>(st.st_size);
      return 0;
    }
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return errno;
    size = static_cast<std::uint64_t>(end);
    return 0;
  }

  int close() override {
    if (fd_ < 0) return 0;
    const int fd = fd_;
    fd_ = -1;
    if (borrowed_) {
      ::flock(fd, LOCK_UN);
      drop_record_lock(fd);
      return 0;
    }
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

#ifdef MADV_POPULATE_WRITE
  std::unique_ptr<mapped_range> map(std::uint64_t offset, std::size_t size, bool for_writing) override {
    const std::uint64_t start = offset / posix_mapping::page() * posix_mapping::page();
    const auto lead = static_cast<std::size_t>(offset - start);
    if (size == 0 || size > SIZE_MAX - lead) return nullptr;
    void* base = ::mmap(nullptr, lead + size, for_writing ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd_,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED) return nullptr;
    return std::make_unique<posix_mapping>(fd_, borrowed_, start, static_cast<std::uint8_t*>(base), lead + size, lead);
  }
#endif

  bool has_hole(std::uint64_t from, std::uint64_t to) override { return holds_hole(fd_, borrowed_, from, to); }
  bool on_local_file_system() override { return local_kind(fd_); }

  int sync_data() override {
    while (::fdatasync(fd_) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  bool is_named_by(const char* path) override {
    if (borrowed_) return true;  // no name: the descriptor is the file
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

  static void drop_record_lock(int fd) { struct flock whole { };
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &whole);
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
  static void drop_record_lock(int) {}
  bool record_lock_in_the_way(bool) { return false; }
  lock_result take_record_lock(bool) { return lock_result::unsupported; }
#endif

  int fd_;
  bool borrowed_;
};

// EISDIR for a folder; FIFOs, sockets and devices are not regular files.
failure kind_failure(const struct stat& st, open_mode mode) {
  if (S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? open_failure(mode, EISDIR) : failure{failure_kind::not_regular_file, 0};
}

}  // namespace

std::unique_ptr<raw_file> posix_file_system::open(const char* path, open_mode mode, failure& why) {
  // Opening a FIFO waits for a writer and opening a device can act on it,
  // so anything but a regular file is refused before it is opened. O_NONBLOCK
  // covers one that takes its place between the two calls.
  struct stat st {};
  if (::stat(path, &st) == 0 && (why = kind_failure(st, mode))) return nullptr;

  const int flags = (mode == open_mode::update ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do {
    fd = ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    why = open_failure(mode, errno);
    return nullptr;
  }
  auto file = std::make_unique<posix_file>(fd);
  if (::fstat(fd, &st) != 0) {
    why = open_failure(mode, errno);
    return nullptr;
  }
  if ((why = kind_failure(st, mode))) return nullptr;
  // Reads and writes of a regular file never block anyway; the flag goes so
  // that nothing below depends on that.
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) {
    why = open_failure(mode, errno);
    return nullptr;
  }
  why = {};
  return file;
}

std::unique_ptr<raw_file> descriptor_file_system::open(const char*, open_mode mode, failure& why) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    why = open_failure(mode, errno);
    return nullptr;
  }
  if ((why = kind_failure(st, mode))) return nullptr;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0) {
    why = open_failure(mode, errno);
    return nullptr;
  }
  if (mode == open_mode::update && (flags & O_ACCMODE) == O_RDONLY) {
    why = open_failure(mode, EBADF);
    return nullptr;
  }
  // On Linux pwrite on an O_APPEND descriptor writes at the end whatever
  // offset it is given; an append-only file (chattr +a) opens for writing
  // only this way.
  if (mode == open_mode::update && (flags & O_APPEND) != 0) {
    why = {failure_kind::opened_for_appending, 0};
    return nullptr;
  }
  why = {};
  return std::make_unique<posix_file>(fd_, true);
}

}  // namespace tessik
