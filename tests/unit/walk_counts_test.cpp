// SPDX-License-Identifier: MIT
// What a change tells of its walk: the frames it visited, the headers and
// CRC words it changed, the CRCs it set right, and how and where the frame
// chain ended, against the tests' reference walk of the same bytes.
#include <gtest/gtest.h>

#include "flags/flag_fields.hpp"
#include "mpeg/header_word.hpp"
#include "run/file_run.hpp"
#include "support/memory_file.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
const header SET = {0xFF, 0xFB, 0x90, 0x6C};  // copyright set
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};

// A change of the copyright bit to 1, in process, on a file in memory.
change_outcome change_of(const bytes& file) {
  memory_file_system fs;
  fs.files["f"].bytes = file;
  first_frame_run run = run_to_first_frame("f", true, fs, {});
  EXPECT_FALSE(run.failed);
  flag_options options;
  options.choices[1] = {choice_kind::set, 1};
  walk_hooks hooks;
  hooks.count = true;
  const change_outcome changed = change_frames(std::move(run), options, hooks);
  EXPECT_NE(changed.end.kind, end_kind::failed);
  return changed;
}

// Gives every protected frame the CRC word that verifies.
bytes with_right_crcs(bytes file) {
  for (const std::size_t frame : reference::frame_offsets(file, 0)) {
    const reference::byte_view f = reference::frame_at(file, frame);
    if (const auto bits = reference::protected_bits(f)) {
      const std::uint16_t crc = reference::frame_crc(f, *bits);
      file[frame + 4] = static_cast<std::uint8_t>(crc >> 8);
      file[frame + 5] = static_cast<std::uint8_t>(crc);
    }
  }
  return file;
}

TEST(WalkCounts, WhatTheWalkDidAndWhereItEnded) {
  using chain = end_kind;
  const bytes protected_frames = with_right_crcs(frames(PROTECTED, 6));
  // The third frame's header went to the file without its CRC word.
  bytes torn = protected_frames;
  torn[2 * 417 + 3] |= 0x08;
  const bytes free_format = {0xFF, 0xFB, 0x00, 0x64};
  const bytes tagged = with_info_tag(frames(PLAIN, 8), 8 * 417);
  const bytes tagged_set = with_info_tag(frames(SET, 8), 8 * 417);
  struct count_case {
    const char* name;
    bytes file;
    std::uint64_t frames, headers, crc_words, set_right;
    chain end;
    std::int64_t end_offset;
    std::uint64_t tags = 0;  // Info tags whose CRCs were written
  };
  const count_case cases[] = {
      {"plain frames to the end", frames(PLAIN, 10), 10, 10, 0, 0, chain::data_end, 4170},
      {"the flags there already", frames(SET, 10), 10, 0, 0, 0, chain::data_end, 4170},
      {"some there already", frames({PLAIN, SET, PLAIN, SET}), 4, 2, 0, 0, chain::data_end, 1668},
      {"no sync after five frames", frames(PLAIN, 5) + bytes(600, 0x11), 5, 5, 0, 0, chain::no_sync, 2085},
      {"a frame without a length", frames(PLAIN, 3) + free_format + bytes(400, 0) + frames(PLAIN, 2), 4, 4, 0, 0,
       chain::no_length, 1251},
      {"a first frame without a length", free_format + bytes(400, 0), 1, 1, 0, 0, chain::no_length, 0},
      {"an ID3v1 tag after the frames", frames(PLAIN, 4) + ascii("TAG") + bytes(125, 0x20), 4, 4, 0, 0, chain::data_end,
       1668},
      {"protected frames", protected_frames, 6, 6, 6, 0, chain::data_end, 2502},
      {"a CRC torn by a flag change", torn, 6, 5, 6, 1, chain::data_end, 2502},
      {"an Info tag", tagged, 8, 8, 0, 0, chain::data_end, 3336, 1},
      {"an Info tag, the flags there already", tagged_set, 8, 0, 0, 0, chain::data_end, 3336, 0},
      {"two parts joined, each with its tag", tagged + tagged, 16, 16, 0, 0, chain::data_end, 6672, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const change_outcome changed = change_of(c.file);
    const walk_counts& counts = changed.counts;
    EXPECT_EQ(counts.frames, c.frames);
    EXPECT_EQ(counts.headers_changed, c.headers);
    EXPECT_EQ(counts.crc_words_changed, c.crc_words);
    EXPECT_EQ(counts.crcs_set_right, c.set_right);
    EXPECT_EQ(changed.end.kind, c.end);
    EXPECT_EQ(changed.end.at, c.end_offset);
    EXPECT_EQ(counts.tags_changed, c.tags);
  }
}

}  // namespace
}  // namespace tessik::test
