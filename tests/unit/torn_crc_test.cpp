// SPDX-License-Identifier: MIT
// A CRC that is wrong by just what a change of the flag bits makes is one
// that a cut write left behind (or a program that changed the flags alone):
// every run sets it right. Every other wrong CRC stays exactly as wrong.
#include <gtest/gtest.h>

#include "support/capture_console.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // MPEG-1 Layer III stereo, original
const header STAMPED = {0xFF, 0xFA, 0x90, 0x6D};    // under -c 1 -e 1

std::uint16_t crc_word(const bytes& file, std::size_t frame) {
  return static_cast<std::uint16_t>(file[frame + 4] << 8 | file[frame + 5]);
}
void set_crc_word(bytes& file, std::size_t frame, std::uint16_t word) {
  file[frame + 4] = static_cast<std::uint8_t>(word >> 8);
  file[frame + 5] = static_cast<std::uint8_t>(word);
}

// The CRC of the frame at offset frame, over the 32 bytes of side
// information of a stereo MPEG-1 Layer III frame.
std::uint16_t frame_crc(const bytes& file, std::size_t frame) {
  return reference::frame_crc(reference::frame_at(file, frame), 8 * 32);
}
std::optional<bool> crc_verifies(const bytes& file, std::size_t frame) {
  return reference::frame_crc_matches(reference::frame_at(file, frame));
}

bytes run_change(const bytes& file) {
  memory_file_system fs;
  fs.files["in.mp3"].bytes = file;
  const in_process_result r = run_in_process({"-c", "1", "-e", "1", "in.mp3"}, fs);
  EXPECT_EQ(r.status, 13) << r.out << r.err;
  return fs.files["in.mp3"].bytes;
}

TEST(TornCrcs, FrameCrcsWrongByAFlagChangeAreSetRight) {
  bytes good = frames({PROTECTED, PROTECTED, PROTECTED});
  for (const std::size_t frame : {0u, 417u, 834u}) set_crc_word(good, frame, frame_crc(good, frame));
  bytes done = frames({STAMPED, STAMPED, STAMPED});
  for (const std::size_t frame : {0u, 417u, 834u}) set_crc_word(done, frame, frame_crc(done, frame));
  ASSERT_TRUE(run_change(good) == done);

  struct torn_case {
    const char* name;
    header second;           // the second frame's header
    std::uint16_t word_xor;  // what its CRC word differs by from the one of that header
    bool repaired;
  };
  const std::uint16_t flag_change = frame_crc(frames({STAMPED}), 0) ^ frame_crc(frames({PROTECTED}), 0);
  const torn_case cases[] = {
      {"the new header with the old CRC word", STAMPED, flag_change, true},
      {"the new header and the first byte of the new CRC word", STAMPED,
       static_cast<std::uint16_t>(flag_change & 0x00FF), true},
      {"the old header's flags partly changed (emphasis alone)",
       {0xFF, 0xFA, 0x90, 0x65},
       static_cast<std::uint16_t>(frame_crc(frames({{0xFF, 0xFA, 0x90, 0x65}}), 0) ^ frame_crc(frames({PROTECTED}), 0)),
       true},
      {"a CRC wrong by another error", PROTECTED, 0x1234, false},
      {"a CRC wrong by another error, under the new header", STAMPED, 0x0100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytes file = frames({PROTECTED, c.second, PROTECTED});
    for (const std::size_t frame : {0u, 834u}) set_crc_word(file, frame, frame_crc(file, frame));
    const std::uint16_t right = frame_crc(file, 417);
    set_crc_word(file, 417, right ^ c.word_xor);
    ASSERT_EQ(crc_verifies(file, 417), false);
    const bytes after = run_change(file);
    // Every other byte as a run over good frames leaves it.
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i == 417 + 4 || i == 417 + 5) continue;
      ASSERT_EQ(after[i], done[i]) << "byte " << i;
    }
    if (c.repaired) {
      EXPECT_EQ(crc_verifies(after, 417), true);
    } else {
      EXPECT_EQ(crc_word(after, 417) ^ frame_crc(after, 417), c.word_xor) << "not exactly as wrong";
    }
  }
}

bool tag_crc_verifies(const bytes& file) {
  const reference::byte_view frame = reference::frame_at(file, 0);
  const auto tag = reference::find_info_tag(frame);
  return tag && reference::tag_crc_verifies(frame, *tag);
}

TEST(TornCrcs, AnInfoTagWhoseFrameWentToTheFileWithoutItIsSetRight) {
  const bytes original = read_file(fixture("lame_crc.mp3"));  // protected, with an Info tag
  ASSERT_TRUE(tag_crc_verifies(original));
  const bytes done = run_change(original);
  const auto tag = reference::find_info_tag(reference::frame_at(original, 0));
  ASSERT_TRUE(tag);
  // The later frames done, then the first frame's write cut: its header
  // alone, or its header and CRC word, went to the file.
  bytes without_first = done;
  std::copy_n(original.begin(), 417, without_first.begin());
  bytes header_only = without_first;
  std::copy_n(done.begin() + 2, 2, header_only.begin() + 2);
  bytes header_and_word = without_first;
  std::copy_n(done.begin() + 2, 4, header_and_word.begin() + 2);
  for (const bytes* torn : {&header_only, &header_and_word}) {
    SCOPED_TRACE(torn == &header_only ? "header" : "header and CRC word");
    ASSERT_FALSE(tag_crc_verifies(*torn));
    const bytes after = run_change(*torn);
    EXPECT_TRUE(tag_crc_verifies(after));
    EXPECT_EQ(crc_verifies(after, 0), true);
    // All the same as one run, but for the music CRC, which the first run
    // had taken in and never written.
    for (std::size_t i = 0; i < after.size(); ++i) {
      if (i >= tag->music_crc_at() && i < tag->end()) continue;
      ASSERT_EQ(after[i], done[i]) << "byte " << i;
    }
  }
  // A tag CRC wrong in another way is left alone, as any tag whose CRC does
  // not verify.
  bytes wrong = original;
  wrong[tag->tag_crc_at() + 1] ^= 0x5A;
  const bytes after = run_change(wrong);
  EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(tag->music_crc_at()),
                         after.begin() + static_cast<std::ptrdiff_t>(tag->end()),
                         wrong.begin() + static_cast<std::ptrdiff_t>(tag->music_crc_at())));
}

}  // namespace
}  // namespace tessik::test
