// SPDX-License-Identifier: MIT
// The copy floor of an editor that makes sure, right before each write,
// that the file still reaches as far (another program may have cut it, and
// a write past the end would grow it back): every 64 KiB block is read,
// the file's size looked at with lseek, and the block written back, as
// tessik does. What this costs beyond the copy floor is the price of that
// look; bench/run.sh gives it as a ratio to the floor too.
//   size_look_floor FILE
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  alignas(4096) static char block[64 * 1024];
  const int fd = argc == 2 ? open(argv[1], O_RDWR) : -1;
  if (fd < 0) return 1;
  off_t at = 0;
  ssize_t n;
  while ((n = pread(fd, block, sizeof block, at)) > 0) {
    if (lseek(fd, 0, SEEK_END) < at + n) return 1;
    if (pwrite(fd, block, static_cast<size_t>(n), at) != n) return 1;
    at += n;
  }
  return n < 0 || close(fd) != 0;
}
