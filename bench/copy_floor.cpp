// SPDX-License-Identifier: MIT
// The copy floor: reads every 64 KiB block of a file and writes it back in
// place. Every 4 KiB page of an MPEG stream holds a frame header, so this is
// the least that any in-place editor of such a file must do; the benchmarks
// give every figure of tessik as a ratio to it.
//   copy_floor FILE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  alignas(4096) static char block[64 * 1024];  // page-aligned: the system copies such buffers fastest
  const int fd = argc == 2 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0) return 1;
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, block, sizeof block, at)) > 0) {
    if (pwrite(fd, block, static_cast<size_t>(n), at) != n) return 1;
    at += n;
  }
  return n < 0 || close(fd) != 0;
}
