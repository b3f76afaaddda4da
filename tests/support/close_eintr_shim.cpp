// SPDX-License-Identifier: MIT
// Preloaded into the real binary by a test: close() of every descriptor
// above 2 closes it and then reports EINTR, as Linux may when a signal
// comes during the close. The descriptor is closed and the data in place.
#include <dlfcn.h>

#include <cerrno>

extern "C" int close(int fd) {
  using close_function = int (*)(int);
  static const auto real_close = reinterpret_cast<close_function>(dlsym(RTLD_NEXT, "close"));
  const int result = real_close(fd);
  if (result != 0 || fd <= 2) return result;
  errno = EINTR;
  return -1;
}
