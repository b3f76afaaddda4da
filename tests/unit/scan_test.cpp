// SPDX-License-Identifier: MIT
// The scan against the tests' own plain walk (support/reference_scan.hpp),
// on the fixtures and on crafted files that hold each thing it counts; a
// change then a scan; the files it refuses; and that it never writes.
#include "scan/scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "support/capture_console.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"
#include "support/reference_scan.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "io/posix_file.hpp"
#endif

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, original: 417 bytes
// The CRC word lies inside the 417 bytes and does not lengthen the frame, so offsets worked out
// for PLAIN hold here too.
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // the same with a CRC word

// Window limits that put window edges in other places: the stream's own,
// and two small ones.
constexpr std::size_t WINDOW_LIMITS[] = {SIZE_MAX, 2 * WINDOW_SLACK + 37, 1000};

// Where the program maps (not on Windows), the walks of both sources.
#if defined(_WIN32)
constexpr bool WALKS[] = {false};
#else
constexpr bool WALKS[] = {false, true};
#endif

// Mapped, the windows are as small as the copied ones.
result<scan_findings> scan_bytes(const bytes& file, std::size_t window_limit = SIZE_MAX, bool mapped = false) {
  // The file lives in memory, and the same name is opened below, so each call starts from a fresh
  // file system and a write count of 0.
  memory_file_system fs;
  auto& entry = fs.files["in.mp3"];
  entry.bytes = file;
  entry.window_limit = window_limit;
  entry.mappable = mapped;
  scan_options options;
#if !defined(_WIN32)
  // Static, so one handler serves every call; it is made at the first call, whether that one maps
  // or not.
  static const bus_fault_handler faults;
  if (mapped) options.faults = &faults;
#endif
  result<scan_findings> r = scan_file("in.mp3", fs, options);
  // Checked here so that every scan through this helper, refused files included, also shows that
  // nothing was written.
  EXPECT_EQ(entry.writes, 0);
  return r;
}

// Takes only the three ends that the plain walk knows. The last branch would turn a failed or
// stopped walk into data_end, so the expectation has to name the allowed kinds first.
reference::chain_end end_of(const walk_end& e) {
  EXPECT_TRUE(e.kind == end_kind::data_end || e.kind == end_kind::no_sync || e.kind == end_kind::no_length);
  return e.kind == end_kind::no_sync     ? reference::chain_end::no_sync
         : e.kind == end_kind::no_length ? reference::chain_end::no_length
                                         : reference::chain_end::data_end;
}

// The switch has no default, so that a compiler can warn when an enumerator is added; none leaves
// the switch and takes the return below it.
reference::check check_of(tag_check c) {
  switch (c) {
    case tag_check::ok: return reference::check::ok;
    case tag_check::torn: return reference::check::torn;
    case tag_check::wrong: return reference::check::wrong;
    case tag_check::none: break;
  }
  return reference::check::none;
}

// A music CRC has no torn state, unlike the tag's, so whatever is neither ok nor wrong maps to
// none.
reference::check check_of(music_check c) {
  return c == music_check::ok      ? reference::check::ok
         : c == music_check::wrong ? reference::check::wrong
                                   : reference::check::none;
}

// Compares field by field, so a failure names the count that is off. The reference gives optional
// or unsigned offsets and the scan signed ones, hence the casts.
void expect_as_reference(const scan_findings& s, const reference::scan_counts& c) {
  EXPECT_EQ(s.data_end, static_cast<std::int64_t>(c.data_end));
  EXPECT_EQ(s.frames, c.frames);
  EXPECT_EQ(end_of(s.end), c.end);
  EXPECT_EQ(s.end.at, static_cast<std::int64_t>(c.end_offset));
  EXPECT_EQ(s.last_frame_cut, c.last_frame_cut);
  EXPECT_EQ(s.private_bit, c.private_bit);
  EXPECT_EQ(s.copyright, c.copyright);
  EXPECT_EQ(s.original, c.original);
  EXPECT_EQ(s.emphasis, c.emphasis);
  // The reference leaves the optional empty when all frames are alike; the scan says the same with
  // -1, since 0 is a real offset.
  EXPECT_EQ(s.first_differing, c.first_differing ? static_cast<std::int64_t>(*c.first_differing) : -1);
  EXPECT_EQ(s.crc_frames, c.crc_frames);
  EXPECT_EQ(s.crc_ok, c.crc_ok);
  EXPECT_EQ(s.crc_torn, c.crc_torn);
  EXPECT_EQ(s.crc_wrong, c.crc_wrong);
  EXPECT_EQ(s.crc_unchecked, c.crc_unchecked);
  EXPECT_EQ(check_of(s.info_tag), c.info_tag);
  EXPECT_EQ(check_of(s.music_crc), c.music_crc);
  EXPECT_EQ(s.samples, c.samples);
  // The seconds are sums of fractions, and rounding may differ between the two walks. The
  // tolerance grows with the duration: for 1.54 s it is about 2.5e-9 s.
  EXPECT_NEAR(s.seconds, c.seconds, 1e-9 * (1 + c.seconds));
  EXPECT_EQ(s.bitrate_min, c.bitrate_min);
  EXPECT_EQ(s.bitrate_max, c.bitrate_max);
  EXPECT_EQ(s.joins, c.joins);
  EXPECT_EQ(s.joins_wrong, c.joins_wrong);
}

// The scan of the file at every window limit, each as the reference's walk
// over the data that the reference finds; gives the first.
scan_findings scan_as_reference(const bytes& file) {
  // The reference finds the first frame and the end of the data by itself, so an error in the
  // scan's own search shows as a difference instead of being shared.
  const auto span = reference::data_span_of(file);
  EXPECT_TRUE(span) << "the reference takes no such file";
  if (!span) return {};
  // Worked out once: neither the window limit nor the source of the bytes may change a count, so
  // each scan below has to match this one result.
  const reference::scan_counts expected = reference::scan(file, span->first, span->end);
  std::optional<scan_findings> first;
  for (const bool mapped : WALKS) {
    for (const std::size_t limit : WINDOW_LIMITS) {
      SCOPED_TRACE("window limit " + std::to_string(limit) + (mapped ? ", mapped" : ""));
      result<scan_findings> r = scan_bytes(file, limit, mapped);
      EXPECT_TRUE(r.ok());
      if (!r.ok()) return {};
      EXPECT_EQ(r.value().found.first_frame, static_cast<std::int64_t>(span->first));
      expect_as_reference(r.value(), expected);
      // The first walk is the copied one at SIZE_MAX. Every failed scan returns before this line,
      // so first is set whenever the end of the function is reached.
      if (!first) first = r.value();
    }
  }
#if !defined(_WIN32)
  // Read through mapped pages, as the program reads: the same counts.
  {
    // Uses a real file and posix_file_system in place of the memory one, with the fault handler
    // passed in as the mapped walks need it.
    SCOPED_TRACE("mapped");
    static const bus_fault_handler faults;
    temp_dir dir;
    write_file(dir.file("in.mp3"), file);
    posix_file_system fs;
    scan_options options;
    options.faults = &faults;
    result<scan_findings> r = scan_file(dir.file("in.mp3").c_str(), fs, options);
    EXPECT_TRUE(r.ok());
    if (r.ok()) expect_as_reference(r.value(), expected);
  }
#endif
  return *first;
}

// The frame must have a whole protected part: value() has nothing to give for one that is
// unprotected or cut too early. The word covers header bits, so ask again after each flag change.
std::uint16_t right_crc(const bytes& file, std::size_t at) {
  const reference::byte_view frame = reference::frame_at(file, at);
  return reference::frame_crc(frame, reference::protected_bits(frame).value());
}
// The word follows the 4 header bytes, high byte first: 0x1234 puts 0x12 at at + 4 and 0x34 at at
// + 5. The caller makes sure that the frame is a protected one; in others this overwrites side
// information.
void set_crc_word(bytes& file, std::size_t at, std::uint16_t word) {
  file[at + 4] = static_cast<std::uint8_t>(word >> 8);
  file[at + 5] = static_cast<std::uint8_t>(word);
}
// Every protected frame with the CRC word of what it covers.
bytes with_right_crcs(bytes file) {
  // The walk starts at offset 0, so the bytes must open with a frame and not with a container or a
  // tag. Frames without a CRC word, or without a protected part to compute over, stay as they are.
  for (const std::size_t at : reference::frame_offsets(file, 0)) {
    const reference::byte_view frame = reference::frame_at(file, at);
    if (reference::fields_of(frame).crc_word && reference::protected_bits(frame)) {
      set_crc_word(file, at, right_crc(file, at));
    }
  }
  return file;
}

// Holds only for bytes that open with the tag's frame. The offsets in the result count from the
// start of that frame, so for a later part the caller adds the part's own offset.
reference::info_tag tag_of(const bytes& file) { return reference::find_info_tag(reference::frame_at(file, 0)).value(); }
void put_big_endian(bytes& file, std::size_t at, std::uint32_t v, std::size_t n) {
  // For v = 0x1234 and n = 2 the shifts are 8 and 0, which gives 0x12, 0x34. Higher bytes of v are
  // dropped, and n may be 4 at most, as v has 32 bits.
  for (std::size_t i = 0; i < n; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
}
// The tag CRC of what the first frame holds now.
void set_tag_crc(bytes& file) {
  // The CRC runs from the first header byte up to its own field. It must therefore be set last,
  // after every change to the flags, the frame's CRC word or the tag's other fields.
  const reference::info_tag tag = tag_of(file);
  put_big_endian(file, tag.tag_crc_at(), reference::crc16_arc(reference::byte_view(file).first(tag.tag_crc_at())), 2);
}

// A stream of count frames of h whose first frame carries an Info tag,
// every CRC right.
bytes tagged(const header& h, int count) {
  // The length passed on is count * 417, so h must be a header of 417-byte frames, as PLAIN and
  // PROTECTED are; 20 frames give 8340.
  bytes file = with_info_tag(with_right_crcs(frames(h, count)), static_cast<std::uint32_t>(count * 417));
  // The order matters: the tag is laid into the first frame, then that frame's CRC word is
  // computed anew, and only then the tag CRC, which covers the CRC word as well.
  if (reference::fields_of(file).crc_word) set_crc_word(file, 0, right_crc(file, 0));
  set_tag_crc(file);
  return file;
}

// Both ends are 32 bytes long and carry the same size, which counts the items and the footer but
// not the header: 20 bytes of items give 52 in the field and 84 bytes in all.
bytes ape_tag(std::size_t items) {
  const auto part = [items](std::uint32_t flags) {
    return ascii("APETAGEX") + le32(2000) + le32(static_cast<std::uint32_t>(items + 32)) + le32(1) + le32(flags) +
           bytes(8, 0);
  };
  return part(0xA0000000) + bytes(items, 0x41) + part(0x80000000);
}
// 3 + 125 bytes make the fixed 128 that a reader looks for at the very end of a file, so this has
// to be appended last.
bytes id3v1_tag() { return ascii("TAG") + bytes(125, 0x20); }

// The comparison with the reference alone would pass if both walks missed the same thing; shows
// pins the numbers that the case was built to give.
struct crafted_case {
  std::string name;
  bytes file;
  // What the case is there for, beyond agreeing with the reference.
  std::function<void(const scan_findings&)> shows;
};

// Builds the files in memory from whole frames and then damages chosen bytes. Names matter beyond
// the trace: AChangeThenAScan picks its cases by the words \"torn\" and \"join\" in them.
std::vector<crafted_case> crafted_cases() {
  std::vector<crafted_case> cases;
  {
    std::vector<header> mixed;
    for (int i = 0; i < 10; ++i) {
      header h = PLAIN;
      if (i % 2 == 1) h[2] |= 0x01;  // a private bit that carries a pattern
      if (i >= 6) h[3] |= 0x08;      // copyright from where two recordings were joined
      if (i == 3) h[3] |= 0x01;      // one frame with emphasis 50/15
      mixed.push_back(h);
    }
    cases.push_back({"mixed flags", frames(mixed), [](const scan_findings& s) {
                       EXPECT_EQ(s.private_bit, (std::array<std::uint64_t, 2>{5, 5}));
                       EXPECT_EQ(s.copyright, (std::array<std::uint64_t, 2>{6, 4}));
                       EXPECT_EQ(s.original, (std::array<std::uint64_t, 2>{0, 10}));
                       EXPECT_EQ(s.emphasis, (std::array<std::uint64_t, 4>{9, 1, 0, 0}));
                       EXPECT_EQ(s.first_differing, 417);
                     }});
  }
  {
    // The first frame that differs comes after a run of frames alike, over
    // window edges.
    std::vector<header> run(40, PLAIN);
    // Frames 25 to 39 change, 15 of the 40, so the first difference is at 25 * 417 = 10425. A
    // comparison that started anew at a window edge would miss it or place it wrongly.
    for (std::size_t i = 25; i < run.size(); ++i) run[i][3] |= 0x08;
    cases.push_back({"flags that differ after a long run alike", frames(run), [](const scan_findings& s) {
                       EXPECT_EQ(s.copyright, (std::array<std::uint64_t, 2>{25, 15}));
                       EXPECT_EQ(s.first_differing, 25 * 417);
                     }});
  }
  cases.push_back(
      {"a break in the chain", frames(PLAIN, 3) + bytes(10, 0) + frames(PLAIN, 2), [](const scan_findings& s) {
         // The zeros at 3 * 417 = 1251 hold no sync. The walk ends there and does not search on,
         // so the two frames behind them are not counted.
         EXPECT_EQ(s.frames, 3u);
         EXPECT_EQ(s.end.kind, end_kind::no_sync);
         EXPECT_EQ(s.end.at, 3 * 417);
         EXPECT_EQ(s.first_differing, -1);
       }});
  cases.push_back({"a protected frame without a length",
                   frames(PLAIN, 2) + bytes{0xFF, 0xFA, 0x00, 0x64} + bytes(200, 0x55) + frames(PLAIN, 1),
                   [](const scan_findings& s) {
                     // The bitrate bits of the third header are 0, so its length cannot be worked
                     // out. The frame itself still counts, but adds no samples, and its CRC goes
                     // to unchecked; the frame after the filler is never reached.
                     EXPECT_EQ(s.frames, 3u);
                     EXPECT_EQ(s.end.kind, end_kind::no_length);
                     EXPECT_EQ(s.end.at, 2 * 417);
                     EXPECT_EQ(s.crc_unchecked, 1u);
                     EXPECT_EQ(s.samples, 2u * 1152);
                   }});
  cases.push_back(
      {"a first frame without a length", bytes{0xFF, 0xFB, 0x00, 0x64} + bytes(500, 0x55), [](const scan_findings& s) {
         // The file is still taken, not refused: its one frame counts for the flags, while samples
         // and bitrate stay 0 because no frame had a known length.
         EXPECT_EQ(s.frames, 1u);
         EXPECT_EQ(s.end.kind, end_kind::no_length);
         EXPECT_EQ(s.end.at, 0);
         EXPECT_EQ(s.samples, 0u);
         EXPECT_EQ(s.bitrate_max, 0);
       }});
  cases.push_back({"a cut last frame", frames(PLAIN, 3) + partial_frame(PLAIN, 100), [](const scan_findings& s) {
                     // The 100 bytes hold a whole header, so the frame counts. The end is that of
                     // the data, 1251 + 100 = 1351, and not the 1668 where the frame would have
                     // ended.
                     EXPECT_EQ(s.frames, 4u);
                     EXPECT_TRUE(s.last_frame_cut);
                     EXPECT_EQ(s.end.kind, end_kind::data_end);
                     EXPECT_EQ(s.end.at, 3 * 417 + 100);
                   }});
  cases.push_back({"frames that end 2 bytes before the end of the file", frames(PLAIN, 3) + bytes{0xFF, 0xFB},
                   [](const scan_findings& s) {
                     // Two bytes are too few for a header, even though they look like a sync: they
                     // are neither a fourth frame, nor a cut one, nor a break in the chain.
                     EXPECT_EQ(s.frames, 3u);
                     EXPECT_FALSE(s.last_frame_cut);
                     EXPECT_EQ(s.end.kind, end_kind::data_end);
                   }});
  {
    // Frames 1 and 2 under a copyright change that went to the file without
    // its CRC (whole, or cut between the CRC word's two bytes), frame 3
    // with a CRC wrong otherwise, the last frame cut inside its side
    // information.
    bytes file = with_right_crcs(frames(PROTECTED, 6)) + partial_frame(PROTECTED, 20);
    for (const std::size_t at : {417u, 834u}) {
      // Read before the flag changes, as right_crc gives the word for the bytes as they stand.
      // Frame 1 keeps this old word whole; frame 2 gets the new high byte and the old low byte, as
      // a write that stopped between the two would leave it.
      const std::uint16_t old_word = right_crc(file, at);
      file[at + 3] |= 0x08;
      if (at == 834)
        set_crc_word(file, at, static_cast<std::uint16_t>((right_crc(file, at) & 0xFF00) | (old_word & 0x00FF)));
    }
    // The flip changes both bytes of the word with the flags untouched. That leaves frames 0, 4
    // and 5 right, 1 and 2 torn and 3 wrong; the seventh has 20 bytes, fewer than the 4 + 2 + 32
    // that its CRC needs, and stays unchecked.
    set_crc_word(file, 1251, right_crc(file, 1251) ^ 0x1234);
    cases.push_back({"frame CRCs right, torn, wrong and past the data", file, [](const scan_findings& s) {
                       EXPECT_EQ(s.crc_frames, 7u);
                       EXPECT_EQ(s.crc_ok, 3u);
                       EXPECT_EQ(s.crc_torn, 2u);
                       EXPECT_EQ(s.crc_wrong, 1u);
                       EXPECT_EQ(s.crc_unchecked, 1u);
                       EXPECT_TRUE(s.last_frame_cut);
                     }});
  }
  // The base for most tag cases: 20 frames, 8340 bytes, every CRC right. Each case damages its own
  // copy, so one fault at a time is seen.
  const bytes good = tagged(PLAIN, 20);
  cases.push_back({"an Info tag", good, [](const scan_findings& s) {
                     EXPECT_EQ(s.info_tag, tag_check::ok);
                     EXPECT_EQ(s.music_crc, music_check::ok);
                     EXPECT_EQ(s.samples, 19u * 1152);  // the tag's frame holds no audio
                   }});
  {
    bytes torn = good;
    torn[3] |= 0x08;
    cases.push_back({"an Info tag torn by a flag change", torn, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::torn);
                       EXPECT_EQ(s.music_crc, music_check::ok);
                     }});
  }
  {
    // The header and its CRC word went to the file, the tag did not.
    bytes torn = tagged(PROTECTED, 20);
    // The tag CRC covers both the flag byte and the CRC word, so two things differ from what it
    // was computed over. The scan has to account for both before it can call the tag torn and not
    // wrong.
    torn[3] |= 0x08;
    set_crc_word(torn, 0, right_crc(torn, 0));
    cases.push_back({"an Info tag torn, the frame's CRC word as it stood", torn, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::torn);
                       EXPECT_EQ(s.crc_ok, 20u);
                     }});
  }
  {
    bytes wrong = good;
    // Only the stored CRC changes, by its low byte; everything it covers stands. No earlier state
    // of the flags explains the value, so the answer is wrong and not torn.
    wrong[tag_of(good).tag_crc_at() + 1] ^= 0x5A;
    cases.push_back({"an Info tag wrong", wrong, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::wrong);
                       EXPECT_EQ(s.music_crc, music_check::ok);
                     }});
  }
  {
    bytes none = good;
    // A stored 0 counts as no tag CRC rather than as a wrong one. The music CRC is then not judged
    // either, though its field still holds the right value.
    put_big_endian(none, tag_of(good).tag_crc_at(), 0, 2);
    cases.push_back({"an Info tag whose tag CRC field holds 0", none, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::none);
                       EXPECT_EQ(s.music_crc, music_check::none);
                     }});
  }
  {
    bytes flipped = good;
    // The byte at 10 * 417 + 100 = 4270 is audio in frame 10. The tag CRC ends inside frame 0 and
    // does not see it; the music CRC does.
    flipped[10 * 417 + 100] ^= 0x01;
    cases.push_back({"a music CRC wrong by one audio byte", flipped, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::ok);
                       EXPECT_EQ(s.music_crc, music_check::wrong);
                     }});
  }
  // 20 * 417 + 1 = 8341 is one byte more than the file holds, and 100 is less than the 417 bytes
  // of the tag's frame. Neither leaves a span to check, and both count as wrong.
  for (const std::uint32_t music_length : {20u * 417 + 1, 100u}) {
    bytes file = good;
    put_big_endian(file, tag_of(good).music_length_at(), music_length, 4);
    // The length field is covered by the tag CRC, so that is set again; otherwise the tag would be
    // wrong and the length would not be what is tested.
    set_tag_crc(file);
    cases.push_back({music_length == 100 ? "a music length that ends inside the tag's frame"
                                         : "a music length past the end of the file",
                     file, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::ok);
                       EXPECT_EQ(s.music_crc, music_check::wrong);
                     }});
  }
  {
    bytes xing = frames(PLAIN, 5);
    const bytes id = ascii("Xing") + bytes(4, 0);
    // Offset 36 is the 4 header bytes and the 32 of side information, where a tag stands in an
    // MPEG-1 stereo frame without a CRC word. The four zeros after the name say that no further
    // fields follow.
    std::copy(id.begin(), id.end(), xing.begin() + 36);
    cases.push_back({"a Xing tag without the encoder extension", xing, [](const scan_findings& s) {
                       EXPECT_EQ(s.info_tag, tag_check::none);
                       // The tag's frame is left out of the samples even though the tag has no CRC
                       // to check: 4 of the 5 frames count.
                       EXPECT_EQ(s.samples, 4u * 1152);
                     }});
  }
  {
    // Parts joined one after another, each opened by its own tag, whose
    // music CRC covers its own part.
    const bytes second = tagged(PLAIN, 8);
    // The second part starts here, at 8340. Offsets from tag_of(second) count from its own first
    // byte, so at is added to each of them.
    const std::size_t at = good.size();
    // Makes the check for a case with one pair of counts. The inner lambda outlives this call
    // inside a std::function, so it copies the two numbers.
    const auto joins = [](std::uint64_t all, std::uint64_t wrong) {
      return [all, wrong](const scan_findings& s) {
        EXPECT_EQ(s.joins, all);
        EXPECT_EQ(s.joins_wrong, wrong);
        EXPECT_EQ(s.music_crc, music_check::ok);  // the first part's
      };
    };
    cases.push_back({"three parts joined", good + second + tagged(PROTECTED, 5), [](const scan_findings& s) {
                       EXPECT_EQ(s.joins, 2u);
                       EXPECT_EQ(s.joins_wrong, 0u);
                       // 20, 8 and 5 frames less one tag frame each: 30 * 1152 = 34560 samples.
                       EXPECT_EQ(s.samples, (19u + 7 + 4) * 1152);  // no tag frame holds audio
                       EXPECT_EQ(s.bitrate_min, 128);
                     }});
    bytes music = good + second;
    // Frame 3 of the second part, at 8340 + 1351 = 9691. The first part's music length ends at
    // 8340, so its own CRC stays right and only the join counts as wrong.
    music[at + 3 * 417 + 100] ^= 0x01;
    cases.push_back({"a join whose music CRC is wrong by one audio byte", music, joins(1, 1)});
    bytes tag = good + second;
    // A byte of the tag ahead of its CRC changes and the CRC is not set again.
    tag[at + tag_of(second).extension + 8] ^= 0x01;
    cases.push_back({"a join whose tag CRC is wrong", tag, joins(1, 1)});
    bytes torn = good + second;
    // The join count does not tell torn from wrong: a flag change that would make the first tag
    // torn adds to joins_wrong here.
    torn[at + 3] |= 0x08;
    cases.push_back({"a join whose tag CRC is torn by a flag change", torn, joins(1, 1)});
    bytes unchecked = good + second;
    // A join is counted by its tag being there; with a CRC field of 0 there is nothing to judge,
    // so it counts among the joins but not among the wrong ones.
    put_big_endian(unchecked, at + tag_of(second).tag_crc_at(), 0, 2);
    cases.push_back({"a join whose tag CRC field holds 0", unchecked, joins(1, 0)});
    bytes past = good + second;
    // The second part is the last and has 8 * 417 = 3336 bytes, so a length of 3337 passes the end
    // of the file by one.
    put_big_endian(past, at + tag_of(second).music_length_at(), 8 * 417 + 1, 4);
    cases.push_back({"a join whose music length passes the end of the file", past, joins(1, 1)});
    bytes xing = frames(PLAIN, 5);
    const bytes id = ascii("Xing") + bytes(4, 0);
    std::copy(id.begin(), id.end(), xing.begin() + 36);
    // A tag without CRCs still marks where a new part begins, and its frame adds no samples: (19 +
    // 4) * 1152 = 26496.
    cases.push_back({"a later Xing tag without the encoder extension", good + xing, [](const scan_findings& s) {
                       EXPECT_EQ(s.joins, 1u);
                       EXPECT_EQ(s.joins_wrong, 0u);
                       EXPECT_EQ(s.samples, (19u + 4) * 1152);
                     }});
    // Spans that overlap, as no encoder writes them: the first part's and
    // the second's music CRCs cover everything after them, the third part
    // included, so that three are read at once.
    bytes overlapping = good + second + tagged(PLAIN, 6);
    // The later part goes first. The first part's span runs over the second part's tag, so its
    // music CRC can be computed only once those bytes are final.
    for (const std::size_t part : {at, std::size_t{0}}) {
      const reference::info_tag t = reference::find_info_tag(reference::frame_at(overlapping, part)).value();
      put_big_endian(overlapping, part + t.music_length_at(), static_cast<std::uint32_t>(overlapping.size() - part), 4);
      // The tag is read again because t still holds the old length, and music_crc takes the span
      // from the tag it is given. The offsets in t stay valid, as no field moves.
      const reference::info_tag longer = reference::find_info_tag(reference::frame_at(overlapping, part)).value();
      put_big_endian(overlapping, part + t.music_crc_at(), reference::music_crc(overlapping, part, longer).value(), 2);
      // Comes last, as the tag CRC covers the length and the music CRC just written.
      put_big_endian(overlapping, part + t.tag_crc_at(),
                     reference::crc16_arc(reference::byte_view(overlapping).subspan(part, t.tag_crc_at())), 2);
    }
    cases.push_back({"joins whose spans overlap", overlapping, joins(2, 0)});
    bytes overlapping_wrong = overlapping;
    // There are 34 frames, 14178 bytes, so this is offset 14128 in the last frame. The first
    // part's error shows in music_crc and the other two in joins_wrong.
    overlapping_wrong[overlapping.size() - 50] ^= 0x01;  // in all three spans
    cases.push_back({"joins whose spans overlap, a byte wrong in each", overlapping_wrong, [](const scan_findings& s) {
                       EXPECT_EQ(s.joins, 2u);
                       EXPECT_EQ(s.joins_wrong, 2u);
                       EXPECT_EQ(s.music_crc, music_check::wrong);
                     }});
  }
  cases.push_back(
      {"RMP3, frames after the data chunk", rmp3_header(3 * 417) + frames(PLAIN, 5), [](const scan_findings& s) {
         // The RMP3 header takes 20 bytes and the chunk 1251, so the data ends at 1271; the two
         // frames behind it are whole but not part of the stream.
         EXPECT_EQ(s.data_end, 20 + 3 * 417);
         EXPECT_EQ(s.frames, 3u);
       }});
  cases.push_back({"RMP3 whose data chunk claims more than the file holds", rmp3_header(100000) + frames(PLAIN, 3),
                   [](const scan_findings& s) {
                     // The claimed size is held to the end of the file, at 20 + 1251, and the last
                     // frame is not called cut.
                     EXPECT_EQ(s.data_end, 20 + 3 * 417);
                     EXPECT_EQ(s.frames, 3u);
                   }});
  cases.push_back({"RMP3 whose data is shorter than the first frame", rmp3_header(10) + frames(PLAIN, 2),
                   [](const scan_findings& s) {
                     // The data ends at 20 + 10, though the file goes on with the rest of the
                     // frame: whether a frame is cut is judged by the data, not by the file.
                     EXPECT_EQ(s.data_end, 30);
                     EXPECT_EQ(s.frames, 1u);
                     EXPECT_TRUE(s.last_frame_cut);
                   }});
  cases.push_back({"WAVE with a fact chunk and a chunk after the data",
                   wave_header({.data_size = 3 * 417}) + frames(PLAIN, 3) + ascii("LIST") + le32(4) + le32(0),
                   [](const scan_findings& s) {
                     EXPECT_EQ(s.found.container, container_kind::wave);
                     // The header with its fact chunk is 70 bytes long, so the data ends at 1321,
                     // and the LIST chunk after it is not walked.
                     EXPECT_EQ(s.data_end, 70 + 3 * 417);
                   }});
  cases.push_back(
      {"trailing APEv2 and ID3v1 tags", frames(PLAIN, 3) + ape_tag(20) + id3v1_tag(), [](const scan_findings& s) {
         // The 84 bytes of the APE tag and the 128 of the ID3v1 tag both come off the end, so the
         // walk ends at 1251 and not at a break in the chain.
         EXPECT_EQ(s.data_end, 3 * 417);
         EXPECT_EQ(s.frames, 3u);
         EXPECT_FALSE(s.last_frame_cut);
       }});
  cases.push_back({"an ID3v2 tag before the first frame", id3v2_tag({0, 0, 2, 1}, 257) + frames(PLAIN, 3),
                   [](const scan_findings& s) {
                     // The size bytes hold 7 bits each: 2 * 128 + 1 = 257. With the 10 bytes of
                     // the tag's own header the first frame is at 267.
                     EXPECT_EQ(s.found.first_frame, 267);
                     EXPECT_EQ(s.frames, 3u);
                   }});
  // Samples and seconds by each frame's own kind and sampling rate.
  cases.push_back({"Layer I, 48 kHz", frames({0xFF, 0xFF, 0x14, 0x00}, 4), [](const scan_findings& s) {
                     EXPECT_EQ(s.samples, 4u * 384);
                     EXPECT_DOUBLE_EQ(s.seconds, 4 * 384 / 48000.0);
                   }});
  cases.push_back({"Layer II, 48 kHz, 384 kbit/s", frames({0xFF, 0xFD, 0xE4, 0x00}, 3), [](const scan_findings& s) {
                     EXPECT_EQ(s.samples, 3u * 1152);
                     EXPECT_EQ(s.bitrate_max, 384);
                   }});
  cases.push_back({"MPEG-2 and MPEG 2.5 Layer III, then MPEG-1",
                   frames({{0xFF, 0xF3, 0x80, 0x00}, {0xFF, 0xE3, 0x18, 0x00}, PLAIN}), [](const scan_findings& s) {
                     // Three sampling rates in one stream: the seconds have to be added frame by
                     // frame, since dividing all 2304 samples by the first frame's 22050 Hz would
                     // give another duration.
                     EXPECT_EQ(s.samples, 576u + 576 + 1152);
                     EXPECT_DOUBLE_EQ(s.seconds, 576 / 22050.0 + 576 / 8000.0 + 1152 / 44100.0);
                     EXPECT_EQ(s.bitrate_min, 8);
                     EXPECT_EQ(s.bitrate_max, 128);
                   }});
  return cases;
}

TEST(Scan, CraftedFilesCountAsThePlainWalk) {
  for (const crafted_case& c : crafted_cases()) {
    SCOPED_TRACE(c.name);
    // What comes back is the copied walk with the largest window; the others have been held to the
    // same counts by then, so shows needs to run only once.
    const scan_findings s = scan_as_reference(c.file);
    c.shows(s);
  }
}

TEST(Scan, FixturesCountAsThePlainWalk) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    if (entry.path().extension() == ".sh") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const bytes file = read_file(entry.path().string());
    // What the reference cannot take must be refused by the scan as well, so such a file is a
    // check and not a gap. It does not add to the number of files.
    if (!reference::data_span_of(file)) {
      EXPECT_FALSE(scan_bytes(file).ok());
      continue;
    }
    ++files;
    const scan_findings s = scan_as_reference(file);
    // Real encoders' CRCs are right, those of the parts joined after the first too.
    EXPECT_EQ(s.crc_wrong + s.crc_torn, 0u);
    EXPECT_NE(s.info_tag, tag_check::wrong);
    EXPECT_EQ(s.joins_wrong, 0u);
    const std::string name = entry.path().filename().string();
    // Only these two fixtures consist of joined parts; a join found in any other would mean that
    // audio was taken for a tag.
    EXPECT_EQ(s.joins, name == "joined_two.mp3" ? 1u : name == "joined_three_crc.mp3" ? 2u : 0u);
  }
  // Without this the test would pass on an empty directory, or if every fixture were refused.
  EXPECT_GE(files, 20);
}

// A change, run as the program runs it, then a scan: every frame carries
// the new flags and every CRC that was right or torn is right; a CRC wrong
// otherwise stays wrong.
TEST(Scan, AChangeThenAScan) {
  // Holds copies of the bytes, as the crafted cases are temporaries of the loop below.
  std::vector<std::pair<std::string, bytes>> files;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    const bytes file = read_file(entry.path().string());
    if (entry.path().extension() != ".sh" && reference::data_span_of(file)) {
      files.emplace_back(entry.path().filename().string(), file);
    }
  }
  for (crafted_case& c : crafted_cases()) {
    // Takes the cases in which a change has a CRC to mend or a later part's tag to keep in step.
    if (c.name.find("torn") != std::string::npos || c.name.find("join") != std::string::npos) {
      files.emplace_back(c.name, c.file);
    }
  }
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    result<scan_findings> before = scan_bytes(file);
    ASSERT_TRUE(before.ok());
    memory_file_system fs;
    fs.files["in.mp3"].bytes = file;
    const in_process_result run = run_in_process({"-p", "1", "-c", "1", "-o", "0", "-e", "1", "in.mp3"}, fs);
    // A walk that ends at a frame without a length gives another exit status, yet the frames up to
    // and including that one are changed: the checks below hold for both outcomes.
    if (before.value().end.kind == end_kind::no_length) {
      EXPECT_EQ(run.status, -9);
    } else {
      ASSERT_EQ(run.status, 25) << run.out << run.err;
    }
    const bytes& changed = fs.files["in.mp3"].bytes;
    result<scan_findings> after = scan_bytes(changed);
    ASSERT_TRUE(after.ok());
    const scan_findings& s = after.value();
    // The plain walk gets the first frame and the data end from the scan itself, so this compares
    // the counts but not the search for the data.
    expect_as_reference(s, reference::scan(changed, static_cast<std::size_t>(s.found.first_frame),
                                           static_cast<std::size_t>(s.data_end)));
    const std::uint64_t n = before.value().frames;
    EXPECT_EQ(s.frames, n);
    EXPECT_EQ(s.private_bit, (std::array<std::uint64_t, 2>{0, n}));
    EXPECT_EQ(s.copyright, (std::array<std::uint64_t, 2>{0, n}));
    EXPECT_EQ(s.original, (std::array<std::uint64_t, 2>{n, 0}));
    EXPECT_EQ(s.emphasis, (std::array<std::uint64_t, 4>{0, n, 0, 0}));
    EXPECT_EQ(s.first_differing, -1);
    // In the crafted case with 3 right, 2 torn and 1 wrong, the scan after the change finds 5
    // right, none torn and still 1 wrong.
    EXPECT_EQ(s.crc_ok, before.value().crc_ok + before.value().crc_torn);
    EXPECT_EQ(s.crc_torn, 0u);
    EXPECT_EQ(s.crc_wrong, before.value().crc_wrong);
    const tag_check tag = before.value().info_tag;
    EXPECT_EQ(s.info_tag, tag == tag_check::torn ? tag_check::ok : tag);
    EXPECT_EQ(s.music_crc, before.value().music_crc);
    // The later parts' tags were kept in step too, and a torn one set right.
    EXPECT_EQ(s.joins, before.value().joins);
    // joins_wrong does not say why a join is wrong, so the name has to tell the torn one, which
    // the change mends, from those that must stay wrong.
    const bool torn_join = name.find("join") != std::string::npos && name.find("torn") != std::string::npos;
    EXPECT_EQ(s.joins_wrong, torn_join ? 0u : before.value().joins_wrong);
  }
}

// A file cut by another program under the scan ends its walk failed; one
// that grows is scanned as it was measured.
TEST(Scan, AFileCutOrGrownDuringTheScan) {
  // Long enough that the file system is called more than five times, which the hook below needs
  // for it to act during the scan.
  const bytes original = long_stream(read_file(fixture("lame_cbr.mp3")), 1u << 20);
  for (const bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut" : "grown");
    memory_file_system fs;
    auto& entry = fs.files["in.mp3"];
    entry.bytes = original;
    // Runs after each call on the file and changes its size once, after the fifth: down to half,
    // or up by 100000 bytes.
    entry.after_call = [cut](bytes& b, bool, int number, std::uint64_t) {
      if (number == 5) b.resize(cut ? b.size() / 2 : b.size() + 100000, 0xFF);
    };
    result<scan_findings> r = scan_file("in.mp3", fs, {});
    if (cut) {
      // The scan still gives findings: a failure after the walk has begun is told in end, beside
      // what was counted so far, and not as the result's error.
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.value().end.kind, end_kind::failed);
      EXPECT_EQ(r.value().end.failed.kind, failure_kind::cut);
    } else {
      ASSERT_TRUE(r.ok());
      // The size was taken before the growth, so the added bytes stay outside the data.
      EXPECT_EQ(r.value().data_end, static_cast<std::int64_t>(original.size()));
    }
  }
}

// Progress between the windows, up to all of the data; a stop request
// asked there ends the walk there, stopped.
TEST(Scan, ProgressAndStop) {
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 1u << 20);
  memory_file_system fs;
  fs.files["in.mp3"].bytes = original;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  scan_options options;
  options.progress = [&calls](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
  result<scan_findings> r = scan_file("in.mp3", fs, options);
  ASSERT_TRUE(r.ok());
  // Asks for at least one call for each whole block of the file, so that progress cannot come only
  // at the end.
  ASSERT_GE(calls.size(), original.size() / UPDATE_BLOCK);
  // Progress counts from the first frame, not from the start of the file, so what precedes that
  // frame is left out of the total.
  const std::uint64_t total = original.size() - static_cast<std::uint64_t>(r.value().found.first_frame);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, total);
    if (i > 0) {
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  EXPECT_EQ(calls.back().first, total);

  int asked = 0;
  options.progress = nullptr;
  // The stop request is a plain function with a context pointer, so the lambda captures nothing
  // and reaches the counter through the pointer. It answers no three times and yes at the fourth.
  options.stop = {[](void* context) { return ++*static_cast<int*>(context) > 3; }, &asked};
  const result<scan_findings> stopped = scan_file("in.mp3", fs, options);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped.value().end.kind, end_kind::stopped);
  // After the yes it is not asked again, or the count would be higher than 4.
  EXPECT_EQ(asked, 4);
}

#if !defined(_WIN32)
// The modification time is kept beside the content because a write of the same bytes would leave
// the content equal.
struct file_state {
  bytes content;
  struct timespec modified;
};
file_state state_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return {read_file(path), st.st_mtim};
}

// The files that the scan refuses, each with its failure, on the disk.
TEST(Scan, FilesItRefuses) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("folder.mp3"));
  // Nobody writes to this FIFO, so a plain blocking open for reading would never return: the scan
  // must find out what it is without waiting for a writer.
  ASSERT_EQ(mkfifo(dir.file("fifo.mp3").c_str(), 0644), 0);
  write_file(dir.file("empty.mp3"), {});
  // The frames inside are real MPEG frames; the format tag 1 alone has to make the scan refuse the
  // file.
  write_file(dir.file("pcm.wav"), wave_header({.format_tag = 1}) + frames(PLAIN, 2));
  write_file(dir.file("avi.wav"), ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0));
  write_file(dir.file("list.wav"), read_file(fixture("ffmpeg_wave_list.wav")));
  // The size bytes claim 127 * 128 + 127 = 16383 bytes, while the whole file has 10 + 100 + 834 =
  // 944. The tag ends past the file, so the frames in it are not looked for.
  write_file(dir.file("id3v2.mp3"), id3v2_tag({0, 0, 0x7F, 0x7F}, 100) + frames(PLAIN, 2));
  write_file(dir.file("nosync.mp3"), bytes(500, 0x11));
  struct refused {
    std::string path;
    failure_kind kind;
    int system_error;
  };
  // The system error is set only where the system itself refused; a file refused for its kind or
  // its content carries 0.
  const refused cases[] = {
      {dir.file("missing.mp3"), failure_kind::cannot_open, ENOENT},
      {dir.file("folder.mp3"), failure_kind::cannot_open, EISDIR},
      {dir.file("fifo.mp3"), failure_kind::not_regular_file, 0},
      {"/dev/null", failure_kind::not_regular_file, 0},
      {dir.file("empty.mp3"), failure_kind::not_mpeg, 0},
      {dir.file("pcm.wav"), failure_kind::real_pcm, 0},
      {dir.file("avi.wav"), failure_kind::unknown_riff_form, 0},
      {dir.file("list.wav"), failure_kind::unknown_wave_chunk, 0},
      {dir.file("id3v2.mp3"), failure_kind::not_mpeg, 0},
      {dir.file("nosync.mp3"), failure_kind::not_mpeg, 0},
  };
  posix_file_system fs;
  for (const refused& c : cases) {
    SCOPED_TRACE(c.path);
    const result<scan_findings> r = scan_file(c.path.c_str(), fs, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().system_error, c.system_error);
  }
}

// Every fixture on the disk, scanned: not a byte and not the modification
// time changes.
TEST(Scan, NeverWrites) {
  temp_dir dir;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    const std::string path = dir.file(entry.path().filename().string());
    std::filesystem::copy_file(entry.path(), path);
    // An hour ago, so that a write now would show.
    const struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // Sets both times, access and modification, before the first state is taken, so that before
    // holds the old time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const file_state before = state_of(path);
    posix_file_system fs;
    // The result is dropped on purpose: a file that the scan refuses must be left untouched as
    // well.
    scan_file(path.c_str(), fs, {});
    const file_state after = state_of(path);
    // Compared as a bool, so that a failure prints the path and not the whole content of the file.
    EXPECT_TRUE(after.content == before.content) << path;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
  }
}

// Another program holds the file locked for writing, with flock or with a
// record lock as fcntl takes it: the scan waits as long as it is told,
// saying so once, then reports the file busy; once the lock is gone it
// scans.
TEST(Scan, WaitsForAWriteLockThenReportsBusy) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  for (const bool record : {false, true}) {
    SCOPED_TRACE(record ? "fcntl" : "flock");
    // Both kinds of lock used here belong to this open file description, so they stand against the
    // scan's own open even within one process. A classic F_SETLK lock belongs to the process and
    // would not hold the scan up.
    const int holder = open(path.c_str(), O_RDWR);
    ASSERT_GE(holder, 0);
    // Zeroed, so the start and the length are 0, which means the whole file; F_OFD_SETLK also
    // requires the process field to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(record ? fcntl(holder, F_OFD_SETLK, &whole) : flock(holder, LOCK_EX), 0);
    posix_file_system fs;
    int waiting = 0;
    scan_options options;
    options.wait.at_most = std::chrono::milliseconds(100);
    options.waiting = [&waiting] { ++waiting; };
    const auto start = std::chrono::steady_clock::now();
    const result<scan_findings> busy = scan_file(path.c_str(), fs, options);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().kind, failure_kind::busy);
    // One call however often the lock is tried within the 100 ms.
    EXPECT_EQ(waiting, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // Closing the only descriptor of that description releases either kind of lock.
    close(holder);
    result<scan_findings> free = scan_file(path.c_str(), fs, options);
    ASSERT_TRUE(free.ok());
    EXPECT_EQ(free.value().frames, 3u);
    // Still 1 from the first scan: with the lock gone, the second one did not have to wait.
    EXPECT_EQ(waiting, 1);
  }
}
#endif

}  // namespace
}  // namespace tessik::test
