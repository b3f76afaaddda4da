// SPDX-License-Identifier: MIT
// The speed of CRC-16/ARC, the music CRC of the LAME/Info tag, in each of
// its forms over a 64 MiB buffer held in memory: byte at a time by table,
// sliced (eight bytes a step) and folded by carry-less multiplication. The
// best of five runs of each, in GB/s. With a FILE, also the time to read it
// in 64 KiB blocks from the page cache, alone and with the CRC of each block,
// the cost of checking a music CRC against reading the file.
//   crc_speed [FILE]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "mpeg/crc16.hpp"
#include "mpeg/crc16_arc.hpp"

namespace crc16 = tessik::crc16;

namespace {

std::uint16_t by_table(std::uint16_t crc, const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) crc = crc16::arc_update_byte(crc, data[i]);
  return crc;
}

// The best of five runs of work, in seconds.
template <typename Work>
double best_of_five(Work work) {
  double best = 1e30;
  for (int run = 0; run < 5; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Reads the file in 64 KiB blocks, each block's CRC added when form is set;
// false when it cannot be read.
bool read_file(const char* path, crc16::detail::arc_function form, std::uint16_t& crc, std::size_t& size) {
  static std::uint8_t block[64 * 1024];
  const int fd = open(path, O_RDONLY);
  if (fd < 0) return false;
  crc = 0, size = 0;
  ssize_t n;
  while ((n = read(fd, block, sizeof block)) > 0) {
    if (form) crc = form(crc, block, static_cast<std::size_t>(n));
    size += static_cast<std::size_t>(n);
  }
  return close(fd) == 0 && n == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> buffer(64u << 20);
  std::mt19937 random(1);
  for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());

  struct form {
    const char* name;
    crc16::detail::arc_function run;
  };
  std::vector<form> forms = {{"table", by_table}, {"sliced", crc16::detail::arc_sliced}};
  if (const auto folded = crc16::detail::arc_folded()) forms.push_back({"folded", folded});
  for (const form& f : forms) {
    std::uint16_t crc = 0;
    const double seconds = best_of_five([&] { crc = f.run(0, buffer.data(), buffer.size()); });
    std::printf("%-7s %6.2f GB/s  crc %04x\n", f.name, static_cast<double>(buffer.size()) / seconds / 1e9, crc);
  }

  if (argc == 2) {
    std::uint16_t crc = 0;
    std::size_t size = 0;
    bool ok = true;
    const double reading = best_of_five([&] { ok = ok && read_file(argv[1], nullptr, crc, size); });
    const double checking = best_of_five([&] { ok = ok && read_file(argv[1], crc16::arc_span, crc, size); });
    if (!ok) {
      std::perror(argv[1]);
      return 1;
    }
    std::printf("read    %7.2f ms  %zu bytes\nread+crc %6.2f ms  crc %04x\n", reading * 1e3, size, checking * 1e3, crc);
  }
  return 0;
}
