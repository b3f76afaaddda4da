// SPDX-License-Identifier: MIT
// Where the locator's update pass leaves the stream and how much MPEG data
// it measures, for each way into a file.
#include "locate/locator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "locate/id3v2.hpp"
#include "support/capture_console.hpp"
#include "support/mpeg_bytes.hpp"

namespace tessik::test {
namespace {

// Checks how the start and length of the MPEG data are found in files built in memory. The first
// test covers the size field of an ID3v2 tag by itself; the second puts tags and RIFF headers
// around the same two frames, opens each file, hands it to the locator and compares two numbers.
// Both numbers have to move together: what is skipped inside a declared data size must also be
// taken off that size.
TEST(Id3v2, SyncsafeSize) {
  struct size_case {
    std::uint8_t b[4];
    std::uint32_t size;
  };
  // Each byte gives seven bits, and its top bit is ignored: 0x02 0x01 is 2 * 128 + 1 = 257, and
  // four bytes of 0xFF read the same as four of 0x7F.
  const size_case cases[] = {
      {{0x00, 0x00, 0x02, 0x01}, 257},
      {{0x7F, 0x7F, 0x7F, 0x7F}, (1u << 28) - 1},
      {{0xFF, 0xFF, 0xFF, 0xFF}, (1u << 28) - 1},
      {{0x80, 0x80, 0x80, 0x80}, 0},
      {{0x01, 0x00, 0x00, 0x00}, 1u << 21},
      {{0x00, 0x00, 0x0C, 0x02}, 1538},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_id3v2_size(c.b), c.size);
}

// Waits in milliseconds as the steady clock counts them: in nanoseconds,
// and a wait longer than 64 bits of them hold is one without end.
TEST(LockWait, MillisecondsSaturateAtTheLongestTheClockHolds) {
  static_assert(std::is_same_v<std::chrono::steady_clock::period, std::nano>);
  constexpr std::int64_t longest = std::numeric_limits<std::int64_t>::max() / 1000000;  // about 292 years
  using std::chrono::milliseconds;
  struct wait_case {
    std::int64_t ms;
    std::optional<milliseconds> at_most;  // none: without end
  };
  const wait_case cases[] = {
      {0, milliseconds(0)},
      {1, milliseconds(1)},
      {80, milliseconds(80)},
      {longest, milliseconds(longest)},
      {longest + 1, std::nullopt},
      {10000000000000, std::nullopt},  // 1e13 ms, what Python's timeout=1e10 s asks
      {std::numeric_limits<std::int64_t>::max(), std::nullopt},
      // Below 0, no wait, as TESSIK_WAIT_AT_MOST has always taken it.
      {-1, milliseconds(0)},
      {std::numeric_limits<std::int64_t>::min(), milliseconds(0)},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.ms);
    const lock_wait w = wait_at_most(c.ms);
    ASSERT_EQ(w.at_most.has_value(), c.at_most.has_value());
    if (c.at_most) {
      EXPECT_EQ(w.at_most->count(), c.at_most->count() * 1000000);
    }
  }
}

TEST(Locator, UpdatePassOffsetsAndDataLength) {
  const bytes mp3 = frames({0xFF, 0xFB, 0x90, 0x64}, 2);
  const bytes tag = id3v2_tag({0, 0, 2, 1}, 257);
  struct locate_case {
    const char* name;
    bytes file;
    std::int64_t offset;
    std::int64_t data_length;
  };
  const std::int64_t n = static_cast<std::int64_t>(mp3.size());
  const locate_case cases[] = {
      {"bare", mp3, 0, n},
      {"ID3v2", tag + mp3, 267, n},
      {"RMP3", rmp3_header(5000) + mp3, 20, 5000},
      {"RMP3 with ID3v2", rmp3_header(5000) + tag + mp3, 287, 5000 - 267},
      {"RMP3, unsigned size", rmp3_header(0xFFFFFFFF) + mp3, 20, 0xFFFFFFFFll},
      {"WAVE n=12", wave_header({.fact = false, .data_size = 777}) + mp3, 58, 777},
      {"WAVE n=12 with fact", wave_header({.data_size = 777}) + mp3, 70, 777},
      {"WAVE n=0", wave_header({.extra_size = 0, .fact = false, .data_size = 9}) + mp3, 46, 9},
      {"WAVE n=3 with fact", wave_header({.extra_size = 3, .data_size = 9}) + mp3, 61, 9},
      {"WAVE with ID3v2", wave_header({.data_size = 777}) + tag + mp3, 70 + 267, 777 - 267},
      // A bare stream's data ends where its trailing tags begin.
      {"ID3v1", mp3 + ascii("TAG") + bytes(125, 0), 0, n},
      {"ID3v2 and ID3v1", tag + mp3 + ascii("TAG") + bytes(125, 0), 267, n},
      {"APEv2 footer", mp3 + bytes(8, 1) + ascii("APETAGEX") + le32(2000) + le32(40) + le32(1) + le32(0) + bytes(8, 0),
       0, n},
      {"APEv2 with header and ID3v1",
       mp3 + ascii("APETAGEX") + le32(2000) + le32(40) + le32(1) + le32(0xA0000000) + bytes(8, 0) + bytes(8, 1) +
           ascii("APETAGEX") + le32(2000) + le32(40) + le32(1) + le32(0x80000000) + bytes(8, 0) + ascii("TAG") +
           bytes(125, 0),
       0, n},
      {"ID3v1 in a RIFF file is data", rmp3_header(5000) + mp3 + ascii("TAG") + bytes(125, 0), 20, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    memory_file_system fs;
    fs.files["f"].bytes = c.file;
    result<run_file> opened = open_run_file("f", true, fs, {});
    ASSERT_TRUE(opened.ok());
    const frame_data data = locate_frame_data(std::move(opened.value()));
    EXPECT_EQ(data.first_frame, c.offset);
    EXPECT_EQ(data.data_length, c.data_length);
  }
}

}  // namespace
}  // namespace tessik::test
