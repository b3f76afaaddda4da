// SPDX-License-Identifier: MIT
// Preloaded into the real binary by a test: another program cuts the file
// right after one read or write of it. TESSIK_SHIM_CUT="read N DELTA",
// "write N DELTA" or "populate N DELTA": after call number N of that kind
// on a descriptor above 2 (the file), or on a shared mapping of it, the
// file is cut to that call's offset plus DELTA bytes, when that is
// shorter. The size it was cut to goes into the file that
// TESSIK_SHIM_CUT_MARK names, so that the test knows the cut was made.
// "fail-populate N ERRNO" makes populate call number N fail with that
// error instead, populating nothing, as the kernel fails it for a page it
// cannot read or give; the mark then holds -1.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class call_kind { read, write, populate, fail_populate };

struct cut_plan {
  call_kind kind = call_kind::read;
  long number = 0;
  long long delta = 0;
  long calls = 0;
};

// The last shared mapping of a file: where populated pages lie in it.
struct file_mapping {
  const char* base = nullptr;
  size_t length = 0;
  int fd = -1;
  off_t offset = 0;
} mapping;

void mark(long long size) {
  if (const char* path = std::getenv("TESSIK_SHIM_CUT_MARK")) {
    if (std::FILE* out = std::fopen(path, "w")) {
      std::fprintf(out, "%lld\n", size);
      std::fclose(out);
    }
  }
}

cut_plan& plan() {
  static cut_plan p = [] {
    cut_plan made;
    char kind[16] = {};
    if (const char* setting = std::getenv("TESSIK_SHIM_CUT")) {
      if (std::sscanf(setting, "%15s %ld %lld", kind, &made.number, &made.delta) == 3) {
        made.kind = std::strcmp(kind, "write") == 0           ? call_kind::write
                    : std::strcmp(kind, "populate") == 0      ? call_kind::populate
                    : std::strcmp(kind, "fail-populate") == 0 ? call_kind::fail_populate
                                                              : call_kind::read;
      } else {
        made.number = 0;
      }
    }
    return made;
  }();
  return p;
}

void after_call(int fd, call_kind kind, off_t offset) {
  cut_plan& p = plan();
  if (fd <= 2 || p.number == 0 || kind != p.kind || ++p.calls != p.number) return;
  long long size = static_cast<long long>(offset) + p.delta;
  if (size < 0) size = 0;
  const off_t end = lseek(fd, 0, SEEK_END);
  if (size >= end) return;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return;
  mark(size);
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The program is built with 64-bit file offsets: its pread and pwrite are
// these.
extern "C" ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread64");
  const ssize_t n = real(fd, buffer, size, offset);
  after_call(fd, call_kind::read, offset);
  return n;
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  const ssize_t n = real(fd, data, size, offset);
  after_call(fd, call_kind::write, offset);
  return n;
}

void* note_mapping(void* base, size_t length, int flags, int fd, off_t offset) {
  if (base != MAP_FAILED && fd > 2 && (flags & MAP_SHARED) != 0) {
    mapping = {static_cast<const char*>(base), length, fd, offset};
  }
  return base;
}

// With 64-bit file offsets, the program's mmap is this one.
extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static const auto real = next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap64");
  return note_mapping(real(address, length, protection, flags, fd, offset), length, flags, fd, offset);
}

extern "C" int madvise(void* address, size_t length, int advice) {
  static const auto real = next<int (*)(void*, size_t, int)>("madvise");
  const auto* at = static_cast<const char*>(address);
  const bool populate = advice == MADV_POPULATE_WRITE || advice == MADV_POPULATE_READ;
  if (!populate || at < mapping.base || at >= mapping.base + mapping.length) return real(address, length, advice);
  const off_t offset = mapping.offset + (at - mapping.base);
  cut_plan& p = plan();
  if (p.kind == call_kind::fail_populate && p.number != 0 && ++p.calls == p.number) {
    mark(-1);
    errno = static_cast<int>(p.delta);
    return -1;
  }
  const int status = real(address, length, advice);
  after_call(mapping.fd, call_kind::populate, offset);
  return status;
}
