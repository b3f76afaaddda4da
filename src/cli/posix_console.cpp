// SPDX-License-Identifier: MIT
#include "cli/posix_console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tessik {
namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to report a failing console
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void posix_console::out(std::string_view text) { write_all(STDOUT_FILENO, text); }
void posix_console::err(std::string_view text) { write_all(STDERR_FILENO, text); }

bool open_missing_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() gives the lowest free descriptor, which is this one.
    if (::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

}  // namespace tessik
