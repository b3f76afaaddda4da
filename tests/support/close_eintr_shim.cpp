// SPDX-License-Identifier: MIT
// Preloaded into the real binary by a test: close() of every descriptor
// above 2 closes it and then reports EINTR, as Linux may when a signal
// comes during the close. The descriptor is closed and the data in place.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern "C" int close(int fd) {
  using close_function = int (*)(int);
  static const auto real_close = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
  const int result = real_close(fd);
  if (result != 0 || fd <= 2) return result;
  errno = EINTR;
  return -1;
}

// Leaves the file that TESSIK_SHIM_LOADED names, so that a test can tell
// that the shim took effect and did not pass for want of it.
__attribute__((constructor)) static void mark_loaded() {
  if (const char* mark = std::getenv("TESSIK_SHIM_LOADED")) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);  // reports EINTR, closed all the same
  }
}
