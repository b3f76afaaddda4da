// SPDX-License-Identifier: MIT
// The copy floor of an editor that proves, before each write, that the file
// still reaches as far: every 64 KiB block is read before the one before it
// is written back, as tessik does, into two buffers in turn. What this
// costs beyond the copy floor is the price of that proof; bench/run.sh
// gives it as a ratio to the floor too.
//   read_ahead_floor FILE
#include <fcntl.h>
#include <unistd.h>

#include <utility>

int main(int argc, char** argv) {
  alignas(4096) static char blocks[2][64 * 1024];
  char* now = blocks[0];
  char* next = blocks[1];
  const int fd = argc == 2 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0) return 1;
  off_t at = 0;
  ssize_t n = pread(fd, now, sizeof blocks[0], 0);
  while (n > 0) {
    const ssize_t m = pread(fd, next, sizeof blocks[0], at + n);
    if (m < 0 || pwrite(fd, now, static_cast<size_t>(n), at) != n) return 1;
    at += n;
    n = m;
    std::swap(now, next);
  }
  return n < 0 || close(fd) != 0;
}
