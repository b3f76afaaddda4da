// A rewrite whose file fails under it is reported as a failure, with the
// system's error, and nothing after the failure is written.
#include <gtest/gtest.h>

#include "support/capture_console.hpp"
#include "support/mpeg_bytes.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};
const std::string SET_COPYRIGHT = "Copyright\n  Original = No\n  New      = Yes\n";

TEST(RewriteFailure, FailuresOfTheFileEndTheRunWithMinus9) {
  struct failure_case {
    const char* name;
    std::uint64_t fail_reads_at;
    std::uint64_t fail_writes_at;
    bool fail_close;
    bytes after;
  };
  const std::uint64_t third = 2 * 417;
  // The first frame is written last, so a failure leaves it as it was. The
  // update pass reads the end of the file for trailing tags, so it meets
  // bytes that cannot be read before anything is written.
  const failure_case cases[] = {
      {"bytes from the third header on cannot be read", third + 1, UINT64_MAX, false, frames(PLAIN, 5)},
      {"write error at the third header", UINT64_MAX, third + 2, false,
       frames({PLAIN, COPYRIGHT, PLAIN, PLAIN, PLAIN})},
      {"write error at the first header", UINT64_MAX, 0, false, frames(PLAIN, 5)},
      {"close fails", UINT64_MAX, UINT64_MAX, true, frames(COPYRIGHT, 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    auto& file = fs.files["in.mp3"];
    file.bytes = frames(PLAIN, 5);
    file.fail_reads_at = c.fail_reads_at;
    file.fail_writes_at = c.fail_writes_at;
    file.fail_close = c.fail_close;
    // Windows of two frames, so that the third frame needs a read and the
    // first two a write back.
    file.window_limit = third;
    const in_process_result r = run_in_process({"-c", "1", "in.mp3"}, fs);
    EXPECT_EQ(r.out, SET_COPYRIGHT + "File rewrite failure.\n");
    EXPECT_EQ(r.err, "in.mp3 : Input/output error\n");
    EXPECT_EQ(r.status, -9);
    EXPECT_TRUE(file.bytes == c.after);
  }
}

TEST(RewriteFailure, AFailingCloseOfTheReadOnlyPassIsNoFailure) {
  memory_file_system fs;
  auto& file = fs.files["in.mp3"];
  file.bytes = frames(PLAIN, 2);
  file.fail_close = true;
  const in_process_result r = run_in_process({"in.mp3"}, fs);
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tessik::test
