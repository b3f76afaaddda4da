// SPDX-License-Identifier: MIT
// The read floor: reads every 64 KiB block of a file into a buffer and does
// nothing else, the least that a reader of every page must do by copying.
//   read_floor FILE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  alignas(4096) static char block[64 * 1024];
  const int fd = argc == 2 ? open(argv[1], O_RDONLY) : -1;
  if (fd < 0) return 1;
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, block, sizeof block, at)) > 0) at += n;
  return n < 0 || close(fd) != 0;
}
