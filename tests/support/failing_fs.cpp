// SPDX-License-Identifier: MIT
// A FUSE file system for the tests: a passthrough of one backing folder
// that keeps writes in the page cache (writeback_cache, no direct_io, so a
// shared writable mapping works) and gets them at write-back, as NFS and
// SMB do, and fails the writes and reads that a control file chooses with
// EIO, as such a server does.
//
//   failing_fs BACKING MOUNTPOINT CONTROL [FUSE OPTIONS...]
//
// CONTROL is read again at every open of a file, which also starts the
// counts of writes and reads anew. Each of its lines is one of:
//   fail-write N          the Nth write request fails
//   fail-write-at A B     every write request that touches bytes [A, B) fails
//   fail-read N           the Nth read request fails
//   fail-read-at A B      every read request that touches bytes [A, B) fails
//   full                  statfs reports no free blocks
//   log PATH              each write and read request is appended to PATH
//                         as "write|read OFFSET SIZE ok|EIO"
// A missing or empty CONTROL fails nothing. Without -f, the mount is ready
// when the program returns; end it with fusermount3 -u or umount.
#define FUSE_USE_VERSION 31
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct byte_range {
  long long begin = 0;
  long long end = 0;  // begin == end: none
  bool touched_by(off_t offset, size_t size) const {
    return begin < end && offset < end && offset + static_cast<long long>(size) > begin;
  }
};

struct failure_plan {
  long fail_write = 0;  // 0: none
  byte_range fail_write_at;
  long fail_read = 0;
  byte_range fail_read_at;
  bool full = false;
  std::string log;
};

std::string backing;
std::string control;
std::mutex lock;  // the plan and the counts, under FUSE's worker threads
failure_plan plan;
long writes = 0;
long reads = 0;

std::string backing_path(const char* path) { return backing + path; }

void read_plan() {
  failure_plan made;
  if (std::FILE* in = std::fopen(control.c_str(), "r")) {
    char line[PATH_MAX + 32];
    while (std::fgets(line, sizeof line, in)) {
      char word[32] = {};
      char text[PATH_MAX] = {};
      long long a = 0, b = 0;
      if (std::sscanf(line, "%31s", word) != 1) continue;
      const std::string w = word;
      if (w == "fail-write" && std::sscanf(line, "%*s %lld", &a) == 1) made.fail_write = static_cast<long>(a);
      if (w == "fail-read" && std::sscanf(line, "%*s %lld", &a) == 1) made.fail_read = static_cast<long>(a);
      if (w == "fail-write-at" && std::sscanf(line, "%*s %lld %lld", &a, &b) == 2) made.fail_write_at = {a, b};
      if (w == "fail-read-at" && std::sscanf(line, "%*s %lld %lld", &a, &b) == 2) made.fail_read_at = {a, b};
      if (w == "full") made.full = true;
      if (w == "log" && std::sscanf(line, "%*s %4095s", text) == 1) made.log = text;
    }
    std::fclose(in);
  }
  plan = made;
  writes = 0;
  reads = 0;
}

// Whether this request fails, by the plan; notes it in the log either way.
bool fails(const char* kind, off_t offset, size_t size) {
  const std::lock_guard<std::mutex> held(lock);
  const bool write = kind[0] == 'w';
  const long number = write ? ++writes : ++reads;
  const bool failed = write ? number == plan.fail_write || plan.fail_write_at.touched_by(offset, size)
                            : number == plan.fail_read || plan.fail_read_at.touched_by(offset, size);
  if (!plan.log.empty()) {
    if (std::FILE* out = std::fopen(plan.log.c_str(), "a")) {
      std::fprintf(out, "%s %lld %zu %s\n", kind, static_cast<long long>(offset), size, failed ? "EIO" : "ok");
      std::fclose(out);
    }
  }
  return failed;
}

int result(int status) { return status == -1 ? -errno : 0; }

void* fs_init(fuse_conn_info* connection, fuse_config* config) {
  // Writes stay in the page cache until write-back (close, fsync, msync,
  // the kernel's flusher): what a mapped walk's stores meet on a network
  // file system.
  if (connection->capable & FUSE_CAP_WRITEBACK_CACHE) connection->want |= FUSE_CAP_WRITEBACK_CACHE;
  // Write-back in requests of 64 KiB, not 1 MiB: more moments at which a
  // failure can come.
  connection->max_write = 64 * 1024;
  config->use_ino = 1;
  config->direct_io = 0;
  config->kernel_cache = 0;
  return nullptr;
}

int fs_getattr(const char* path, struct stat* st, fuse_file_info* file) {
  if (file != nullptr) return result(fstat(static_cast<int>(file->fh), st));
  return result(lstat(backing_path(path).c_str(), st));
}

int fs_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* dir = opendir(backing_path(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* entry = readdir(dir)) {
    struct stat st = {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

// With the write-back cache the kernel reads pages of files opened for
// writing only, and keeps the file's end itself.
int open_flags(int flags) {
  if ((flags & O_ACCMODE) == O_WRONLY) flags = (flags & ~O_ACCMODE) | O_RDWR;
  return flags & ~O_APPEND;
}

int fs_open(const char* path, fuse_file_info* file) {
  {
    const std::lock_guard<std::mutex> held(lock);
    read_plan();
  }
  const int fd = open(backing_path(path).c_str(), open_flags(file->flags));
  if (fd == -1) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int fs_create(const char* path, mode_t mode, fuse_file_info* file) {
  const int fd = open(backing_path(path).c_str(), open_flags(file->flags) | O_CREAT, mode);
  if (fd == -1) return -errno;
  file->fh = static_cast<uint64_t>(fd);
  return 0;
}

int fs_read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
  if (fails("read", offset, size)) return -EIO;
  const ssize_t n = pread(static_cast<int>(file->fh), buffer, size, offset);
  return n == -1 ? -errno : static_cast<int>(n);
}

int fs_write(const char*, const char* data, size_t size, off_t offset, fuse_file_info* file) {
  if (fails("write", offset, size)) return -EIO;
  const ssize_t n = pwrite(static_cast<int>(file->fh), data, size, offset);
  return n == -1 ? -errno : static_cast<int>(n);
}

int fs_flush(const char*, fuse_file_info* file) {
  // A close of a duplicate closes nothing of ours.
  const int copy = dup(static_cast<int>(file->fh));
  return copy == -1 ? -errno : result(close(copy));
}

int fs_release(const char*, fuse_file_info* file) {
  close(static_cast<int>(file->fh));
  return 0;
}

int fs_fsync(const char*, int data_only, fuse_file_info* file) {
  const int fd = static_cast<int>(file->fh);
  return result(data_only ? fdatasync(fd) : fsync(fd));
}

int fs_statfs(const char* path, struct statvfs* st) {
  if (statvfs(backing_path(path).c_str(), st) == -1) return -errno;
  const std::lock_guard<std::mutex> held(lock);
  if (plan.full) st->f_bfree = st->f_bavail = 0;
  return 0;
}

int fs_truncate(const char* path, off_t size, fuse_file_info* file) {
  if (file != nullptr) return result(ftruncate(static_cast<int>(file->fh), size));
  return result(truncate(backing_path(path).c_str(), size));
}

int fs_utimens(const char* path, const timespec times[2], fuse_file_info* file) {
  if (file != nullptr) return result(futimens(static_cast<int>(file->fh), times));
  return result(utimensat(AT_FDCWD, backing_path(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int fs_chmod(const char* path, mode_t mode, fuse_file_info*) { return result(chmod(backing_path(path).c_str(), mode)); }

int fs_chown(const char* path, uid_t user, gid_t group, fuse_file_info*) {
  return result(lchown(backing_path(path).c_str(), user, group));
}

int fs_unlink(const char* path) { return result(unlink(backing_path(path).c_str())); }
int fs_mkdir(const char* path, mode_t mode) { return result(mkdir(backing_path(path).c_str(), mode)); }
int fs_rmdir(const char* path) { return result(rmdir(backing_path(path).c_str())); }

int fs_rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return result(rename(backing_path(from).c_str(), backing_path(to).c_str()));
}

int fs_access(const char* path, int mode) { return result(access(backing_path(path).c_str(), mode)); }

int fs_fallocate(const char*, int mode, off_t offset, off_t length, fuse_file_info* file) {
  if (mode != 0) return -EOPNOTSUPP;
  return -posix_fallocate(static_cast<int>(file->fh), offset, length);
}

off_t fs_lseek(const char*, off_t offset, int whence, fuse_file_info* file) {
  const off_t at = lseek(static_cast<int>(file->fh), offset, whence);
  return at == -1 ? -errno : at;
}

// The lock that the program takes, held by the backing file.
int fs_flock(const char*, fuse_file_info* file, int operation) {
  return result(flock(static_cast<int>(file->fh), operation));
}

fuse_operations operations() {
  fuse_operations ops = {};
  ops.getattr = fs_getattr;
  ops.mkdir = fs_mkdir;
  ops.unlink = fs_unlink;
  ops.rmdir = fs_rmdir;
  ops.rename = fs_rename;
  ops.chmod = fs_chmod;
  ops.chown = fs_chown;
  ops.truncate = fs_truncate;
  ops.open = fs_open;
  ops.read = fs_read;
  ops.write = fs_write;
  ops.statfs = fs_statfs;
  ops.flush = fs_flush;
  ops.release = fs_release;
  ops.fsync = fs_fsync;
  ops.readdir = fs_readdir;
  ops.init = fs_init;
  ops.access = fs_access;
  ops.create = fs_create;
  ops.utimens = fs_utimens;
  ops.flock = fs_flock;
  ops.fallocate = fs_fallocate;
  ops.lseek = fs_lseek;
  return ops;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT CONTROL [FUSE OPTIONS...]\n", argv[0]);
    return 2;
  }
  char resolved[PATH_MAX];
  if (realpath(argv[1], resolved) == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  backing = resolved;
  // The daemon leaves the current folder: the control file by a full name.
  control = argv[3][0] == '/' ? argv[3] : std::string(getcwd(resolved, sizeof resolved)) + "/" + argv[3];
  std::vector<char*> args = {argv[0], argv[2]};
  for (int i = 4; i < argc; ++i) args.push_back(argv[i]);
  const fuse_operations ops = operations();
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
