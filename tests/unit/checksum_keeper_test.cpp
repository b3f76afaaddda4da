// SPDX-License-Identifier: MIT
// The frame CRC words that the walk keeps, on crafted protected frames.
#include <gtest/gtest.h>

#include "support/capture_console.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

TEST(ChecksumKeeper, CrcWordsChangeByTheHeaderChangeAndOnlyWhereTheyCanBeKnown) {
  const header plain = {0xFF, 0xFA, 0x90, 0x64};     // MPEG-1 Layer III stereo, protected
  const header unprotected = {0xFF, 0xFB, 0x90, 0x64};
  const bytes before = frames({plain, unprotected, plain}) + partial_frame(plain, 20);
  memory_file_system fs;
  fs.files["in.mp3"].bytes = before;
  const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs);
  ASSERT_EQ(r.status, 12) << r.out << r.err;
  const bytes& after = fs.files["in.mp3"].bytes;
  ASSERT_EQ(after.size(), before.size());

  // The crafted CRC words are wrong, and must stay exactly as wrong: each
  // changes by what the true CRC over the frame's 32 bytes of side
  // information changes by.
  for (const std::size_t frame : {0u, 834u}) {
    EXPECT_EQ(after[frame + 3], 0x6C);
    const auto after_frame = reference::frame_at(after, frame), before_frame = reference::frame_at(before, frame);
    EXPECT_EQ(reference::stored_crc(after_frame) ^ reference::stored_crc(before_frame),
              reference::frame_crc(after_frame, 32 * 8) ^ reference::frame_crc(before_frame, 32 * 8))
        << "frame at " << frame;
  }
  // The unprotected frame has no CRC word; the cut-short frame's side
  // information runs past the file, so its CRC word is left as it was.
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (i == 3 || i == 4 || i == 5 || i == 417 + 3 || i == 834 + 3 || i == 834 + 4 || i == 834 + 5 || i == 1251 + 3) {
      continue;
    }
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(after[1251 + 3], 0x6C);
}

}  // namespace
}  // namespace tessik::test
