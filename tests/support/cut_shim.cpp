// SPDX-License-Identifier: MIT
// Preloaded into the real binary by a test: another program cuts the file
// right after one read or write of it. TESSIK_SHIM_CUT="read N DELTA" or
// "write N DELTA": after call number N of that kind on a descriptor above 2
// (the file), the file is cut to that call's offset plus DELTA bytes, when
// that is shorter. The size it was cut to goes into the file that
// TESSIK_SHIM_CUT_MARK names, so that the test knows the cut was made.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct cut_plan {
  bool write = false;
  long number = 0;
  long long delta = 0;
  long calls = 0;
};

cut_plan& plan() {
  static cut_plan p = [] {
    cut_plan made;
    char kind[8] = {};
    if (const char* setting = std::getenv("TESSIK_SHIM_CUT")) {
      if (std::sscanf(setting, "%7s %ld %lld", kind, &made.number, &made.delta) == 3) {
        made.write = std::strcmp(kind, "write") == 0;
      } else {
        made.number = 0;
      }
    }
    return made;
  }();
  return p;
}

void after_call(int fd, bool write, off_t offset) {
  cut_plan& p = plan();
  if (fd <= 2 || p.number == 0 || write != p.write || ++p.calls != p.number) return;
  long long size = static_cast<long long>(offset) + p.delta;
  if (size < 0) size = 0;
  const off_t end = lseek(fd, 0, SEEK_END);
  if (size >= end) return;
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) return;
  if (const char* mark = std::getenv("TESSIK_SHIM_CUT_MARK")) {
    if (std::FILE* out = std::fopen(mark, "w")) {
      std::fprintf(out, "%lld\n", size);
      std::fclose(out);
    }
  }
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
  after_call(fd, false, offset);
  return n;
}

extern "C" ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  const ssize_t n = real(fd, data, size, offset);
  after_call(fd, true, offset);
  return n;
}
