// SPDX-License-Identifier: MIT
// Writes a synthetic MPEG-1 Layer III stream, 128 kbit/s at 44.1 kHz, for
// the benchmarks: real frame headers, padded as an encoder pads them so the
// rate is exact, with filler in place of audio.
//
//   make_stream OUTPUT SECONDS        a stream of that duration
//   make_stream OUTPUT --bytes N      the first stream that reaches N bytes
//
// Prints the number of frames, the offset of the last frame and of the
// first frames at or beyond 2^31 and 2^32, for the large-file check and the
// instruction count.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: make_stream OUTPUT SECONDS | make_stream OUTPUT --bytes N\n");
    return 2;
  }
  std::uint64_t frames = 0;
  std::uint64_t target_bytes = 0;
  if (argc == 4 && std::strcmp(argv[2], "--bytes") == 0) {
    target_bytes = std::strtoull(argv[3], nullptr, 10);
  } else {
    frames = static_cast<std::uint64_t>(std::strtod(argv[2], nullptr) * 44100.0 / 1152.0);
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> frame(418);
  for (std::size_t i = 4; i < frame.size(); ++i) frame[i] = static_cast<unsigned char>((i * 131 + 17) % 251);

  // 144000 x 128 / 44100 = 417.96 bytes per frame: pad when the running
  // remainder says so.
  std::uint64_t offset = 0, remainder = 0, last = 0, past31 = 0, past32 = 0, n_frames = 0;
  for (std::uint64_t n = 0; target_bytes ? offset < target_bytes : n < frames; ++n, ++n_frames) {
    remainder += 144000ull * 128 % 44100;
    const bool padded = remainder >= 44100;
    if (padded) remainder -= 44100;
    const std::size_t length = padded ? 418 : 417;
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = padded ? 0x92 : 0x90;
    frame[3] = 0x64;
    if (std::fwrite(frame.data(), 1, length, out) != length) {
      std::perror(argv[1]);
      return 1;
    }
    last = offset;
    if (!past31 && offset >= (1ull << 31)) past31 = offset;
    if (!past32 && offset >= (1ull << 32)) past32 = offset;
    offset += length;
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("frames %llu\nlast %llu\npast31 %llu\npast32 %llu\n", static_cast<unsigned long long>(n_frames),
              static_cast<unsigned long long>(last), static_cast<unsigned long long>(past31),
              static_cast<unsigned long long>(past32));
  return 0;
}
