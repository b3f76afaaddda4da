// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "console/process.hpp"

namespace tessik {
namespace {

// A write may take only part of the text, so the loop drops what went out and sends the rest: of
// 10 bytes with 4 taken, 6 remain.
int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    // Nothing was taken, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // A zero count sets no errno and would leave the loop turning without progress.
    if (n == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

int write_standard_output(std::string_view text) { return write_all(STDOUT_FILENO, text); }
int write_standard_error(std::string_view text) { return write_all(STDERR_FILENO, text); }
bool standard_output_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::size_t standard_error_columns() {
  struct winsize size {};
  // The call fails when the stream is no terminal, which gives 0.
  return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool open_missing_standard_streams() {
  // Going upward matters: with the lower descriptors already open, a closed one is the lowest
  // free.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor, which is this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

unsigned usable_cpus() {
#if defined(__linux__)
  // taskset, cgroup cpusets and the like leave fewer CPUs than the machine has.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown.
  return n > 0 ? n : 1;
}

}  // namespace tessik
