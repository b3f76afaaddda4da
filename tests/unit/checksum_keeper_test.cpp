// SPDX-License-Identifier: MIT
// The checksums that the walk keeps, on crafted frames, through the whole
// program: the frame CRC words of protected frames, and the music CRC and
// tag CRC of an Info tag, each recomputed by the reference afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"

namespace tessik::test {
namespace {

TEST(ChecksumKeeper, CrcWordsChangeByTheHeaderChangeAndOnlyWhereTheyCanBeKnown) {
  const header plain = {0xFF, 0xFA, 0x90, 0x64};  // MPEG-1 Layer III stereo, protected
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

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 417 bytes
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};  // PLAIN with copyright set
const header PADDED = {0xFF, 0xFB, 0x92, 0x64};     // PLAIN with padding: 418 bytes
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // PLAIN with a CRC word

// The bytes that a run changed in the span that the music CRC covers.
struct change_shape {
  std::vector<std::size_t> changed;     // offsets of the changed bytes in the span
  std::set<std::size_t> distances;      // from each changed byte to the next
  std::size_t longest_gap = 0;          // the longest of those distances
  std::size_t tail = 0;                 // from the last changed byte to the span's end
  bool first_past_end_changed = false;  // the byte just after the span
};

change_shape shape_of(const bytes& before, const bytes& after, std::size_t begin, std::size_t end) {
  change_shape s;
  for (std::size_t i = begin; i < end; ++i) {
    if (before[i] != after[i]) s.changed.push_back(i);
  }
  for (std::size_t k = 1; k < s.changed.size(); ++k) {
    s.distances.insert(s.changed[k] - s.changed[k - 1]);
    s.longest_gap = std::max(s.longest_gap, s.changed[k] - s.changed[k - 1]);
  }
  if (!s.changed.empty()) s.tail = end - 1 - s.changed.back();
  s.first_past_end_changed = end < before.size() && before[end] != after[end];
  return s;
}

std::vector<header> repeated(const header& h, int count) {
  return std::vector<header>(static_cast<std::size_t>(count), h);
}

std::vector<header> operator+(std::vector<header> a, const std::vector<header>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Every MPEG-1 Layer III bitrate at every sampling rate, unpadded and padded:
// 84 headers of 78 distinct lengths.
std::vector<header> every_mpeg1_layer3_length() {
  std::vector<header> out;
  for (std::uint8_t rate = 0; rate < 3; ++rate) {
    for (std::uint8_t bitrate = 1; bitrate < 15; ++bitrate) {
      for (std::uint8_t padding = 0; padding < 2; ++padding) {
        out.push_back({0xFF, 0xFB, static_cast<std::uint8_t>(bitrate << 4 | rate << 2 | padding << 1), 0x64});
      }
    }
  }
  return out;
}

// The offset of frame n of the crafted headers.
std::size_t offset_of(const std::vector<header>& headers, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n; ++i) at += reference::frame_length(headers[i]).value();
  return at;
}

// An Info tag whose music CRC and tag CRC matched before a change run must
// match after it: the reference recomputes both over the bytes the run
// left. Each case makes the changes fall where the keeper takes another
// way, and checks on the changed bytes that they do.
TEST(ChecksumKeeper, MusicCrcAndTagCrcMatchTheBytesAfterTheRun) {
  struct music_case {
    std::string name;
    std::vector<header> headers;  // the first one carries the tag
    std::size_t music_length;     // 0: up to the end of the frames
    std::vector<std::string> options;
    std::function<testing::AssertionResult(const change_shape&)> exercises;
    std::uint32_t xing_flags = 0x0F;
  };
  const auto plain_then = [](const std::vector<header>& rest) { return std::vector<header>{PLAIN} + rest; };
  const std::vector<header> eleven = plain_then(repeated(PLAIN, 10));
  const std::vector<music_case> cases = {
      {"CBR: every change one frame length after the last",
       plain_then(repeated(PLAIN, 40)),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.changed.size() == 40 && s.distances == std::set<std::size_t>{417}) return testing::AssertionSuccess();
         return testing::AssertionFailure() << s.changed.size() << " changes, " << s.distances.size() << " distances";
       }},
      {"padded and unpadded frames, private and copyright: two changes a frame",
       plain_then(repeated(PADDED, 1) + repeated(PLAIN, 1) + repeated(PADDED, 1) + repeated(PLAIN, 3) +
                  repeated(PADDED, 4)),
       0,
       {"-p", "1", "-c", "1"},
       [](const change_shape& s) {
         if (s.changed.size() == 20 && s.distances == std::set<std::size_t>{1, 416, 417}) {
           return testing::AssertionSuccess();
         }
         return testing::AssertionFailure() << s.changed.size() << " changes, " << s.distances.size() << " distances";
       }},
      // More distances than the keeper makes tables for.
      {"more than 64 distinct distances between changes",
       plain_then(every_mpeg1_layer3_length()),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.distances.size() > 64) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "only " << s.distances.size() << " distinct distances";
       }},
      // Frames that already carry the flag lie between two that change.
      {"a gap of 5000 bytes and more between two changes",
       plain_then(repeated(PLAIN, 2) + repeated(COPYRIGHT, 14) + repeated(PLAIN, 2)),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.longest_gap >= 5000) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "the longest gap is " << s.longest_gap;
       }},
      {"the music length ends 5000 bytes and more after the last change",
       plain_then(repeated(PLAIN, 2) + repeated(COPYRIGHT, 15)),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (!s.changed.empty() && s.tail >= 5000) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "the span ends " << s.tail << " bytes after the last change";
       }},
      // The music length ends with byte 3 of frame 8, and then just before it.
      {"a change at the span's last byte",
       eleven,
       offset_of(eleven, 8) + 4,
       {"-c", "1"},
       [&eleven](const change_shape& s) {
         if (!s.changed.empty() && s.changed.back() == offset_of(eleven, 8) + 3) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "the last change in the span is not its last byte";
       }},
      {"a change one byte past the span",
       eleven,
       offset_of(eleven, 8) + 3,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.first_past_end_changed && s.tail > 0) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "the byte after the span did not change";
       }},
      // The CRC words that the walk updates lie in the span too.
      {"protected frames: their CRC words change as well",
       plain_then(repeated(PROTECTED, 10)),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.changed.size() > 20 && s.distances.count(1)) return testing::AssertionSuccess();
         return testing::AssertionFailure() << s.changed.size() << " changes";
       }},
      // The tag CRC covers the Info frame's CRC word, which the run changes.
      {"a protected Info frame",
       std::vector<header>{PROTECTED} + repeated(PROTECTED, 5),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (!s.changed.empty()) return testing::AssertionSuccess();
         return testing::AssertionFailure() << "nothing changed";
       }},
      // Frame and byte counts only: the extension stands 108 bytes earlier.
      {"a tag without table of contents and quality",
       plain_then(repeated(PLAIN, 5)),
       0,
       {"-c", "1"},
       [](const change_shape& s) {
         if (s.changed.size() == 5) return testing::AssertionSuccess();
         return testing::AssertionFailure() << s.changed.size() << " changes";
       },
       0x03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes crafted = frames(c.headers);
    const auto music_length = static_cast<std::uint32_t>(c.music_length != 0 ? c.music_length : crafted.size());
    const bytes original = with_info_tag(crafted, music_length, c.xing_flags);
    ASSERT_TRUE(reference::info_tag_verifies(original, 0));
    const std::size_t span_begin = reference::frame_at(original, 0).size();
    const bool private_too = c.options[0] == "-p";
    for (const std::size_t window : {SIZE_MAX, std::size_t{1000}}) {
      SCOPED_TRACE("window " + std::to_string(window));
      memory_file_system fs;
      auto& file = fs.files["in.mp3"];
      file.bytes = original;
      file.window_limit = window;
      std::vector<std::string> words = c.options;
      words.push_back("in.mp3");
      const in_process_result r = run_in_process(words, fs);
      EXPECT_EQ(r.out, (private_too ? editor_block("Private", "No", "Yes (Private)") : "") + SET_COPYRIGHT + SUCCESS);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, private_too ? 28 : 12);
      const bytes& after = file.bytes;
      ASSERT_EQ(after.size(), original.size());

      EXPECT_TRUE(c.exercises(shape_of(original, after, span_begin, music_length)));
      const reference::byte_view frame = reference::frame_at(after, 0);
      const auto tag = reference::find_info_tag(frame);
      ASSERT_TRUE(tag);
      EXPECT_EQ(reference::music_crc(after, 0, *tag), tag->music_crc) << "music CRC";
      EXPECT_TRUE(reference::tag_crc_verifies(frame, *tag)) << "tag CRC";
    }
  }
}

// The music CRC takes a short way where only header byte 3 changes, and the
// general way where the private bit is given too: a keep choice for it
// (-p 2) changes no byte in a stream whose frames share it, so both ways
// must leave the same bytes, on a real VBR stream over many windows.
TEST(ChecksumKeeper, TheMusicCrcsShortWayLeavesWhatTheGeneralWayLeaves) {
  const bytes original = long_stream(read_file(fixture("lame_vbr.mp3")), 1u << 20);
  ASSERT_TRUE(reference::info_tag_verifies(original, 0));
  const auto run = [&](const std::vector<std::string>& words) {
    memory_file_system fs;
    fs.files["in.mp3"].bytes = original;
    EXPECT_EQ(run_in_process(words, fs).status, 13);
    return fs.files["in.mp3"].bytes;
  };
  const bytes short_way = run({"-c", "1", "-e", "1", "in.mp3"});
  const bytes general_way = run({"-p", "2", "-c", "1", "-e", "1", "in.mp3"});
  EXPECT_TRUE(short_way == general_way);
  EXPECT_FALSE(short_way == original);
  EXPECT_TRUE(reference::info_tag_verifies(short_way, 0));
}

// A file joined of parts one after another (cat a.mp3 b.mp3): each part
// opens with its own Info tag, whose CRCs cover its own header and its
// part's headers. Every tag that matched before a run matches after it, on
// both ways of the music CRC and over windows that cut the parts anywhere;
// a tag that did not match is left as it was.
using tessik::test::operator+;

bytes part(const std::vector<header>& headers) {
  const bytes stream = frames(headers);
  return with_info_tag(stream, static_cast<std::uint32_t>(stream.size()));
}

TEST(ChecksumKeeper, EveryInfoTagOfAJoinedFileMatchesAfterTheRun) {
  const header MPEG2_MONO = {0xFF, 0xF3, 0x90, 0xC4};  // MPEG-2 Layer III, 80 kbit/s, 22.05 kHz, one channel: 261 bytes
  const bytes two = part(repeated(PLAIN, 12)) + part(repeated(PADDED, 1) + repeated(PLAIN, 9));
  const bytes first_covers_second = [] {
    const bytes rest = frames(repeated(PLAIN, 8)) + part(repeated(PLAIN, 6));
    return with_info_tag(rest, static_cast<std::uint32_t>(rest.size()));
  }();
  // Tag CRCs of the second part that no run could have left: spoiled, and
  // torn, as a cut write leaves its header with copyright set and the tag
  // CRC of before.
  const std::size_t second = reference::frame_at(two, 0).size() * 12;
  const auto second_tag = reference::find_info_tag(reference::frame_at(two, second));
  ASSERT_TRUE(second_tag);
  bytes spoiled = two, torn = two;
  spoiled[second + second_tag->tag_crc_at()] ^= 0x40;
  torn[second + 3] |= 0x08;
  // More parts than the keeper has room for: those past it are left alone.
  bytes many;
  for (int n = 0; n < 66; ++n) many = many + part(repeated(PLAIN, 2));

  struct joined_case {
    std::string name;
    bytes file;
    std::set<std::size_t> left_alone;  // tags, by their place in the file, whose CRCs stay as they were
  };
  const std::vector<joined_case> cases = {
      {"two parts", two, {}},
      {"three parts, the last two of one channel",
       part(repeated(PLAIN, 5)) + part(repeated(MPEG2_MONO, 7)) + part(repeated(MPEG2_MONO, 4)),
       {}},
      {"a part whose tag CRC is wrong", spoiled, {1}},
      {"a part whose tag was torn by a flag change", torn, {}},
      {"a first part whose music CRC covers the next tag", first_covers_second, {}},
      {"66 parts", many, {65}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::size_t> tags = reference::info_tag_frames(c.file, 0);
    ASSERT_GE(tags.size(), 2u);
    for (std::size_t k = 0; k < tags.size(); ++k) {
      if (c.name.find("wrong") == std::string::npos && c.name.find("torn") == std::string::npos) {
        ASSERT_TRUE(reference::info_tag_verifies(c.file, tags[k])) << "tag " << k << " of the case";
      }
    }
    for (const auto& words :
         std::vector<std::vector<std::string>>{{"-c", "1", "in.mp3"}, {"-p", "1", "-c", "1", "in.mp3"}}) {
      for (const std::size_t window : {SIZE_MAX, std::size_t{1000}}) {
        SCOPED_TRACE(words[0] + ", window " + std::to_string(window));
        memory_file_system fs;
        auto& file = fs.files["in.mp3"];
        file.bytes = c.file;
        file.window_limit = window;
        const in_process_result r = run_in_process(words, fs);
        const bool private_too = words[0] == "-p";
        EXPECT_EQ(r.out, (private_too ? editor_block("Private", "No", "Yes (Private)") : "") + SET_COPYRIGHT + SUCCESS);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, private_too ? 28 : 12);
        const bytes& after = file.bytes;
        ASSERT_EQ(after.size(), c.file.size());
        ASSERT_EQ(reference::info_tag_frames(after, 0), tags);
        for (std::size_t k = 0; k < tags.size(); ++k) {
          const auto tag = reference::find_info_tag(reference::frame_at(after, tags[k]));
          if (c.left_alone.count(k)) {
            const std::size_t at = tags[k] + tag->music_crc_at();
            EXPECT_TRUE(std::equal(after.begin() + at, after.begin() + at + 4, c.file.begin() + at)) << "tag " << k;
          } else {
            EXPECT_TRUE(reference::info_tag_verifies(after, tags[k])) << "tag " << k;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessik::test
