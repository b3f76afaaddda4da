// SPDX-License-Identifier: MIT
// The mapped floors: what every page of a file needs at the least when it is
// changed or read through a shared mapping, as tessik's walk does. One
// mapping of the whole file, populated a window at a time
// (MADV_POPULATE_WRITE or MADV_POPULATE_READ), one byte of every page stored
// back as it was or read, and each window's pages let go after it
// (MADV_DONTNEED), so that memory stays flat. Windows of 256 KiB by
// default, or of the KiB given, at multiples of their size in the file;
// their pages let go after each window, or in spans of the KiB given (a
// multiple of the window), at multiples of their size.
//   mapped_floor write|read FILE [WINDOW_KIB [SPAN_KIB]]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) return 1;
  const bool write = std::strcmp(argv[1], "write") == 0;
  const int fd = open(argv[2], write ? O_RDWR : O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return 1;
  const auto size = static_cast<std::size_t>(st.st_size);
  auto* base =
      static_cast<unsigned char*>(mmap(nullptr, size, write ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0));
  if (base == MAP_FAILED) return 1;
  const std::size_t WINDOW = (argc >= 4 ? std::strtoul(argv[3], nullptr, 10) : 256) * 1024;
  const std::size_t SPAN = argc == 5 ? std::strtoul(argv[4], nullptr, 10) * 1024 : WINDOW;
  constexpr std::size_t PAGE = 4096;
  if (WINDOW == 0 || SPAN < WINDOW || SPAN % WINDOW != 0) return 1;
  unsigned sum = 0;
  for (std::size_t at = 0; at < size; at += WINDOW) {
    const std::size_t length = size - at < WINDOW ? size - at : WINDOW;
    if (madvise(base + at, length, write ? MADV_POPULATE_WRITE : MADV_POPULATE_READ) != 0) return 1;
    for (std::size_t page = at; page < at + length; page += PAGE) {
      if (write) {
        *static_cast<volatile unsigned char*>(base + page) = base[page];
      } else {
        sum += *static_cast<volatile unsigned char*>(base + page);
      }
    }
    if ((at + length) % SPAN == 0 || at + length == size) {
      const std::size_t from = (at + length - 1) / SPAN * SPAN;
      madvise(base + from, at + length - from, MADV_DONTNEED);
    }
  }
  return munmap(base, size) != 0 || close(fd) != 0 || sum == 1u << 31;
}
