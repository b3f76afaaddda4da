// SPDX-License-Identifier: MIT
// Lists every Xing/Info tag along a file's chain of frames, as in files
// joined one after another, and whether its tag CRC and its music CRC
// verify, by the tests' reference (tests/support/reference.hpp), not by the
// code under test.
//
//   info_tags FILE [FIRST]    FIRST: the first frame's offset (default 0)
//
// Prints one line a tag, "OFFSET tag-crc ok|wrong music-crc ok|wrong", and
// exits 0 when every tag verifies, 1 when one does not, 2 when the file
// cannot be read.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/reference.hpp"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: info_tags FILE [FIRST]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::perror(argv[1]);
    return 2;
  }
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  namespace reference = tessik::test::reference;
  const std::size_t first = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
  int status = 0;
  for (const std::size_t at : reference::frame_offsets(file, first)) {
    const reference::byte_view frame = reference::frame_at(file, at);
    const auto tag = reference::find_info_tag(frame);
    if (!tag) continue;
    const bool tag_ok = reference::tag_crc_verifies(frame, *tag);
    const auto music = reference::music_crc(file, at, *tag);
    const bool music_ok = music && *music == tag->music_crc;
    if (!tag_ok || !music_ok) status = 1;
    std::printf("%zu tag-crc %s music-crc %s\n", at, tag_ok ? "ok" : "wrong", music_ok ? "ok" : "wrong");
  }
  return status;
}
