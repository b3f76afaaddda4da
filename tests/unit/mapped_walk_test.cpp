// SPDX-License-Identifier: MIT
// The mapped walk populates its windows for reading, which dirties no page,
// until the first frame that changes, and for writing from that frame on:
// a change that changes nothing writes nothing, and one whose first change
// comes late writes only from there.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/files.hpp"
#include "support/memory_file.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

using event_kind = memory_file_system::event_kind;

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};
constexpr int FRAMES = 2400;  // a megabyte: four mapped windows
constexpr std::uint64_t FRAME = 417;

// PLAIN frames, but those from..to copyrighted.
bytes copyrighted(int from, int to) {
  std::vector<header> headers(FRAMES, PLAIN);
  for (int i = from; i < to; ++i) headers[static_cast<std::size_t>(i)] = COPYRIGHT;
  return frames(headers);
}

TEST(MappedWalk, PopulatedForWritingFromTheFirstFrameThatChanges) {
  struct walk_case {
    const char* name;
    bytes file;
    std::optional<std::uint64_t> first_store;  // the offset of the first frame that changes
  };
  const walk_case cases[] = {
      {"nothing to change", copyrighted(0, 0), std::nullopt},
      {"the first change in the middle", copyrighted(1200, FRAMES), 1200 * FRAME},
      {"the first change at the first later frame", copyrighted(1, FRAMES), 1 * FRAME},
      {"only the first frame changes", copyrighted(0, 1), 0},
  };
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  for (const walk_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = c.file;
    file.mappable = true;
    const in_process_result r = run_in_process({"-c", "0", "in.mp3"}, fs, &faults);
    EXPECT_EQ(r.out, editor_block("Copyright", c.file[3] == COPYRIGHT[3] ? "Yes" : "No", "No") + SUCCESS);
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(file.bytes == copyrighted(0, 0));

    const auto first_write = std::find_if(file.log.begin(), file.log.end(), [](const auto& e) {
      return e.kind == event_kind::populate_write || e.kind == event_kind::store || e.kind == event_kind::write;
    });
    ASSERT_TRUE(std::any_of(file.log.begin(), file.log.end(),
                            [](const auto& e) { return e.kind == event_kind::populate_read; }));
    if (!c.first_store) {
      EXPECT_TRUE(first_write == file.log.end()) << "a walk that changes nothing was populated for writing";
      continue;
    }
    ASSERT_TRUE(first_write != file.log.end());
    EXPECT_EQ(first_write->kind, event_kind::populate_write);
    EXPECT_EQ(first_write->from, *c.first_store);
    for (auto e = first_write; e != file.log.end(); ++e) {
      EXPECT_NE(e->kind, event_kind::populate_read) << "a window after the first store populated for reading";
      if (e->kind == event_kind::populate_write) {
        EXPECT_GE(e->from, *c.first_store);
      }
    }
  }
}

// A joined file whose frames already carry what is asked: no part's tag
// is written either, copied or mapped, though each is worked out afresh.
TEST(MappedWalk, AJoinedFileThatNeedsNoChangeIsNotWritten) {
  const bytes original = read_file(fixture("joined_two.mp3"));
  ASSERT_EQ(reference::info_tag_frames(original, 0).size(), 2u);
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "copied");
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = original;
    file.mappable = mapped;
    const in_process_result r = run_in_process({"-c", "0", "-o", "1", "in.mp3"}, fs, &faults);
    EXPECT_EQ(r.out, editor_block("Copyright", "No", "No") +
                         editor_block("Original", ORIGINAL_VALUES[1], ORIGINAL_VALUES[1]) + SUCCESS);
    EXPECT_EQ(r.status, flag_code({0, 0, 1, 0}));
    EXPECT_TRUE(file.bytes == original);
    EXPECT_EQ(file.writes, 0);
    EXPECT_TRUE(std::none_of(file.log.begin(), file.log.end(), [](const auto& e) {
      return e.kind == event_kind::populate_write || e.kind == event_kind::store || e.kind == event_kind::write;
    }));
  }
}

}  // namespace
}  // namespace tessik::test
