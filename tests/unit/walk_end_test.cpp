// SPDX-License-Identifier: MIT
// The last writes of a mapped change, as the file sees them: the last
// window, the later tags of a joined file, a look at the size, on a file
// system that is not local the write-back of the rest, the first frame's
// Info tag CRCs, then its header. A failure met there leaves the header,
// what show mode reports, as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/borrowed_file.hpp"
#include "io/file_stream.hpp"
#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/files.hpp"
#include "support/frame_checks.hpp"
#include "support/memory_file.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

using event_kind = memory_file_system::event_kind;
using event_list = std::vector<memory_file_system::event>;

bool is_populate(const memory_file_system::event& e) {
  return e.kind == event_kind::populate_read || e.kind == event_kind::populate_write;
}

std::ptrdiff_t first_of(const event_list& log, event_kind kind) {
  const auto it = std::find_if(log.begin(), log.end(), [kind](const auto& e) { return e.kind == kind; });
  return it - log.begin();
}

// The last populate before before.
std::ptrdiff_t last_window(const event_list& log, std::ptrdiff_t before) {
  const auto it = std::find_if(std::make_reverse_iterator(log.begin() + before), log.rend(), is_populate);
  return log.rend() - it - 1;
}

// In a joined file the later parts' tags come first, from the last back,
// before the look at the size and the write-back, so that those cover them.
TEST(WalkEnd, TheLastWritesComeInTheirOrder) {
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  for (const char* name : {"lame_crc.mp3", "joined_three_crc.mp3"}) {
    const bytes original = read_file(fixture(name));
    // Where each tag's CRCs lie, the last tag's first: the order of the stores.
    std::vector<std::uint64_t> tag_stores;
    const std::vector<std::size_t> tags = reference::info_tag_frames(original, 0);
    for (auto at = tags.rbegin(); at != tags.rend(); ++at) {
      tag_stores.push_back(*at + reference::find_info_tag(reference::frame_at(original, *at))->music_crc_at());
    }
    memory_file_system copying;
    copying.files["in.mp3"].bytes = original;
    const in_process_result expected = run_in_process({"-c", "1", "in.mp3"}, copying);
    for (const bool local : {true, false}) {
      SCOPED_TRACE(std::string(name) + (local ? ", local" : ", not local"));
      memory_file_system fs;
      auto& file = fs.files["in.mp3"];
      file.bytes = original;
      file.mappable = true;
      file.local_file_system = local;
      const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs, &faults);
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.status, expected.status);
      EXPECT_TRUE(file.bytes == copying.files["in.mp3"].bytes);
      EXPECT_EQ(tags_in_step(original, file.bytes), "");

      std::vector<std::uint64_t> stores;
      for (const auto& e : file.log) {
        if (e.kind == event_kind::store) stores.push_back(e.from);
      }
      std::vector<std::uint64_t> expected_stores = tag_stores;
      expected_stores.push_back(0);
      ASSERT_EQ(stores, expected_stores) << "the tags' CRCs from the last back, then the header";
      const event_list& log = file.log;
      // The first frame's tag and what came before it: the later tags' last
      // store, or the last window.
      const auto first_tag = std::find_if(log.begin(), log.end(), [&](const auto& e) {
        return e.kind == event_kind::store && e.from == tag_stores.back();
      });
      const std::ptrdiff_t store = first_tag - log.begin();
      const auto later_tag = std::find_if(std::make_reverse_iterator(first_tag), log.rend(),
                                          [](const auto& e) { return e.kind == event_kind::store; });
      const std::ptrdiff_t before = later_tag != log.rend() ? log.rend() - later_tag - 1 : last_window(log, store - 1);
      const auto look = std::find_if(log.begin() + before, log.begin() + store,
                                     [](const auto& e) { return e.kind == event_kind::size; });
      EXPECT_TRUE(look != log.begin() + store)
          << "no look at the size between the walk's last writes and the first frame's";
      // The first frame's page is had for writing before the look, so that
      // only stores into a page in memory come after it.
      EXPECT_TRUE(std::any_of(log.begin(), look, [](const auto& e) {
        return e.kind == event_kind::populate_write && e.from == 0;
      })) << "the first frame's page was populated after the look";
      const std::ptrdiff_t sync = first_of(log, event_kind::sync);
      if (local) {
        EXPECT_EQ(sync, std::ssize(log)) << "a local file system was synced";
      } else {
        ASSERT_LT(sync, store) << "the rest was not written back before the first frame";
        EXPECT_GT(sync, before);
        // Every later frame's store, the first page's included: from the
        // first frame's end, or from inside it.
        const auto& e = log[static_cast<std::size_t>(sync)];
        EXPECT_LE(e.from, reference::frame_at(original, 0).size());
        EXPECT_EQ(e.to, original.size());
      }
    }
  }
}

// What the end of the walk meets, mapped or copied: the header stays as it
// was. A failed write-back leaves unknown what reached the file, so the
// tag is left as it was too; after a cut the tag follows the headers in
// the file (its music range is cut short: only its own CRC can be checked).
TEST(WalkEnd, AFailureAtTheEndLeavesTheHeaderAsItWas) {
  const bytes original = read_file(fixture("lame_crc.mp3"));
  const std::size_t last_page = original.size() / PAGE * PAGE;
  ASSERT_GT(original.size() - last_page, 200u) << "the cut must fall inside the last page";
  struct end_case {
    const char* name;
    bool mapped;
    bool lent;  // through a handle's open, as the library's calls have it
    bool local;
    int fail_sync;
    bool cut;
    std::string reason;
    bool tag_as_it_was;
  };
  const end_case cases[] = {
      {"the write-back of the stores fails", true, false, false, EIO, false, "Input/output error", true},
      {"the write-back of the writes fails (copied)", false, false, false, EIO, false, "Input/output error", true},
      {"the write-back of a handle's writes fails", false, true, false, EIO, false, "Input/output error", true},
      {"the file is cut inside the last page", true, false, true, 0, true, FILE_BECAME_SHORTER, false},
  };
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = original;
    file.mappable = c.mapped;
    file.local_file_system = c.local;
    file.fail_sync = c.fail_sync;
    bool cut = false;
    if (c.cut) {
      // Once the last page is in: the rest of it then reads as zeros, and
      // the chain ends there without a fault.
      file.on_event = [&](memory_file_system::entry& f, const memory_file_system::event& e) {
        if (cut || !is_populate(e) || e.to < f.bytes.size()) return;
        cut = true;
        f.cut_to(last_page + 100);
      };
    }
    in_process_result r;
    if (c.lent) {
      failure why;
      const std::unique_ptr<raw_file> opened = fs.open("in.mp3", open_mode::update, why);
      ASSERT_TRUE(opened);
      borrowed_file_system lent(*opened, {});
      const char* const argv[] = {"tessik", "-c", "1", "in.mp3"};
      capture_console con;
      r.status = run_tessik(4, argv, con, lent, nullptr);
      r.out = con.out_text;
      r.err = con.err_text;
      EXPECT_EQ(opened->close(), 0);
    } else {
      r = run_in_process({"-c", "1", "in.mp3"}, fs, &faults);
    }
    EXPECT_EQ(r.out, SET_COPYRIGHT + FAILURE);
    EXPECT_EQ(r.err, file_error("in.mp3", c.reason));
    EXPECT_EQ(r.status, -9);
    EXPECT_EQ(c.cut, cut);
    EXPECT_EQ(first_frame_as_it_was(original, file.bytes, 0), "");
    if (c.tag_as_it_was) {
      const std::size_t first = reference::frame_at(original, 0).size();
      EXPECT_TRUE(
          std::equal(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(first), file.bytes.begin()));
    } else {
      const auto frame = reference::frame_at(file.bytes, 0);
      const auto tag = reference::find_info_tag(frame);
      ASSERT_TRUE(tag);
      EXPECT_TRUE(reference::tag_crc_verifies(frame, *tag)) << "the tag does not follow the header in the file";
    }
  }
}

}  // namespace
}  // namespace tessik::test
