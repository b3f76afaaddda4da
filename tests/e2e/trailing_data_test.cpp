// SPDX-License-Identifier: MIT
// What lies after the MPEG data is never written: the tags that taggers
// append to a bare stream, and whatever follows a RIFF data chunk. A frame
// cut short before them keeps the bytes it would need for its header or
// its CRC word, since those bytes belong to the tag or chunk.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // original set, all else clear
const header STAMPED = {0xFF, 0xFB, 0x91, 0x69};    // PLAIN under OPTIONS
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // PLAIN with a CRC word
const std::vector<std::string> OPTIONS = {"-p", "1", "-c", "1", "-o", "0", "-e", "1", "in.mp3"};
const std::string EDITORS = editor_blocks({0, 0, 1, 0}, {1, 1, 0, 1});
constexpr int STATUS = 16 + 8 + 1;

// The stamp of OPTIONS on the four bytes at offset: STAMPED's private bit
// (byte 2, bit 0) and its copyright, original and emphasis (byte 3, bits 3-0).
bytes stamp_at(bytes file, std::size_t offset) {
  file[offset + 2] = static_cast<std::uint8_t>((file[offset + 2] & ~0x01) | (STAMPED[2] & 0x01));
  file[offset + 3] = static_cast<std::uint8_t>((file[offset + 3] & ~0x0F) | (STAMPED[3] & 0x0F));
  return file;
}

bytes id3v1_tag() {
  bytes tag = ascii("TAG") + ascii("Cut short");
  tag.resize(127, 0);
  tag.push_back(12);  // genre
  return tag;
}

// An APEv2 tag with one item, as taggers write it: the items, then a
// 32-byte footer whose size counts the items and the footer; with a header,
// a copy of the footer stands before the items.
bytes ape_tag(bool with_header, std::uint32_t stated_size = 0) {
  const bytes item = le32(9) + le32(0) + ascii("Title") + bytes{0} + ascii("Cut short");
  const auto size = stated_size ? stated_size : static_cast<std::uint32_t>(item.size() + 32);
  auto block = [&](bool is_header) {
    const std::uint32_t flags = (with_header ? 1u << 31 : 0) | (is_header ? 1u << 29 : 0);
    return ascii("APETAGEX") + le32(2000) + le32(size) + le32(1) + le32(flags) + bytes(8, 0);
  };
  return (with_header ? block(true) : bytes{}) + item + block(false);
}

tool_case change(std::string name, bytes file, bytes after) {
  return {std::move(name), OPTIONS, std::move(file), EDITORS + SUCCESS, "", STATUS, std::move(after)};
}

TEST(TrailingData, TagsAfterAFrameCutShortAreNeverWritten) {
  struct tag_kind {
    const char* name;
    bytes tag;
  };
  const tag_kind tags[] = {
      {"no tag", {}},
      {"ID3v1", id3v1_tag()},
      {"APEv2 with header", ape_tag(true)},
      {"APEv2 without header", ape_tag(false)},
      {"APEv2 and ID3v1", ape_tag(true) + id3v1_tag()},
      {"APEv2 without header and ID3v1", ape_tag(false) + id3v1_tag()},
  };
  for (const auto& t : tags) {
    for (std::size_t cut = 1; cut <= 9; ++cut) {
      // The cut frame's header is written when its four bytes are MPEG
      // data; with fewer, they run into the tag or past the end of the file.
      const bytes file = frames(PLAIN, 3) + partial_frame(PLAIN, cut) + t.tag;
      const bytes after = frames(STAMPED, 3) + partial_frame(cut >= 4 ? STAMPED : PLAIN, cut) + t.tag;
      check_tool_case(change(std::string(t.name) + ", last frame cut after " + std::to_string(cut), file, after));
    }
  }
}

TEST(TrailingData, OnlyWellFormedApeFootersCount) {
  // The cut frame's 2 bytes and the tag's first 2 make a header with frame
  // sync. A footer that states a size below its own, or one reaching before
  // the first frame, is no tag: its bytes are MPEG data, as for any file.
  const bytes head = frames(PLAIN, 2) + partial_frame(PLAIN, 2);
  const std::size_t cut_frame = 2 * 417;
  for (const std::uint32_t size : {16u, 0x7FFFFFFFu}) {
    const bytes file = head + ape_tag(true, size);
    const bytes after = frames(STAMPED, 2) + bytes(file.begin() + cut_frame, file.end());
    check_tool_case(change("APEv2 size " + std::to_string(size), file, stamp_at(after, cut_frame)));
  }
  // A tag inside the ID3v2 tag at the start is no trailing tag either.
  const bytes id3 = id3v2_tag({0, 0, 0, 100}, 100 - ape_tag(false).size()) + ape_tag(false);
  check_tool_case({"APEv2 before the first frame", OPTIONS, id3 + frames(PLAIN, 2),
                   id3v2_lines(110) + EDITORS + SUCCESS, "", STATUS, id3 + frames(STAMPED, 2)});
}

TEST(TrailingData, ProtectedFrameCutInsideItsChecksumBeforeATag) {
  // The CRC word and the side information it covers must lie inside the
  // data; otherwise the word stays as it was, as at the end of a file.
  for (const std::size_t cut : {5u, 6u, 20u}) {
    const bytes file = frames(PLAIN, 2) + partial_frame(PROTECTED, cut) + id3v1_tag();
    const header stamped_protected = {0xFF, 0xFA, 0x91, 0x69};
    check_tool_case(change("cut after " + std::to_string(cut), file,
                           frames(STAMPED, 2) + partial_frame(stamped_protected, cut) + id3v1_tag()));
  }
}

TEST(TrailingData, ChunksAfterTheRiffDataChunkAreNeverWritten) {
  const std::string wave = RIFF_WAVE + MPEG_AUDIO + FACT_CHUNK;
  // Long enough for what a CRC would cover if the walk took it for data.
  const bytes list = ascii("LIST") + le32(40) + ascii("INFO") + ascii("ISFT") + le32(28) + bytes(28, 'x');
  const header stamped_protected = {0xFF, 0xFA, 0x91, 0x69};
  struct chunk_end {
    const char* name;
    bytes data;   // the data chunk's content
    bytes after;  // what it must hold afterwards
  };
  const chunk_end ends[] = {
      {"inside a header", frames(PLAIN, 2) + partial_frame(PLAIN, 2), frames(STAMPED, 2) + partial_frame(PLAIN, 2)},
      {"inside a CRC word", frames(PLAIN, 2) + partial_frame(PROTECTED, 5),
       frames(STAMPED, 2) + partial_frame(stamped_protected, 5)},
      {"inside the side information", frames(PLAIN, 2) + partial_frame(PROTECTED, 30),
       frames(STAMPED, 2) + partial_frame(stamped_protected, 30)},
  };
  for (const auto& e : ends) {
    const auto size = static_cast<std::uint32_t>(e.data.size());
    // The chunk that follows starts where the data chunk ends, with bytes
    // that give the cut header frame sync.
    check_tool_case({std::string("RMP3, data ends ") + e.name, OPTIONS, rmp3_header(size) + e.data + list,
                     RIFF_MP3 + EDITORS + SUCCESS, "", STATUS, rmp3_header(size) + e.after + list});
    check_tool_case({std::string("WAVE, data ends ") + e.name, OPTIONS,
                     wave_header({.data_size = size}) + e.data + list, wave + EDITORS + SUCCESS, "", STATUS,
                     wave_header({.data_size = size}) + e.after + list});
  }
}

// The first frame's CRC word and Info tag move only when they and all that
// they cover lie inside the MPEG data, as for every later frame; its header
// is always written.
TEST(TrailingData, TheFirstFramesChecksumsStayInsideTheData) {
  const std::string rmp3 = RIFF_MP3;
  const std::string wave = RIFF_WAVE + MPEG_AUDIO + FACT_CHUNK;
  const bytes list = ascii("LIST") + le32(40) + ascii("INFO") + ascii("ISFT") + le32(28) + bytes(28, 'x');
  for (const std::size_t size : {4u, 5u, 6u, 20u}) {
    const bytes data = partial_frame(PROTECTED, size);
    const auto chunk = static_cast<std::uint32_t>(size);
    check_tool_case({"RMP3, data of " + std::to_string(size) + " bytes", OPTIONS, rmp3_header(chunk) + data + list,
                     rmp3 + EDITORS + SUCCESS, "", STATUS, rmp3_header(chunk) + stamp_at(data, 0) + list});
  }
  const bytes five = partial_frame(PROTECTED, 5);
  check_tool_case({"WAVE, data of 5 bytes", OPTIONS, wave_header({.data_size = 5}) + five + list,
                   wave + EDITORS + SUCCESS, "", STATUS, wave_header({.data_size = 5}) + stamp_at(five, 0) + list});
  for (const std::size_t cut : {4u, 5u, 6u}) {
    const bytes frame = partial_frame(PROTECTED, cut);
    check_tool_case(change("one protected frame cut after " + std::to_string(cut) + " bytes, then ID3v1",
                           frame + id3v1_tag(), stamp_at(frame, 0) + id3v1_tag()));
  }

  // A real Info frame whose data chunk ends past its CRC's reach but before
  // the tag's fields: the CRC word moves, the tag stays as it was.
  const bytes info = read_file(fixture("lame_crc.mp3"));
  const bytes start(info.begin(), info.begin() + 150);
  bytes after = stamp_at(start, 0);
  const std::uint16_t crc = reference::frame_crc(after, 8 * 32);
  after[4] = static_cast<std::uint8_t>(crc >> 8);
  after[5] = static_cast<std::uint8_t>(crc);
  const bytes rest(info.begin() + 150, info.begin() + 417);
  check_tool_case({"RMP3, data ending before the Info tag", OPTIONS, rmp3_header(150) + start + rest,
                   rmp3 + EDITORS + SUCCESS, "", STATUS, rmp3_header(150) + after + rest});
}

// Files as they arise: a real encoder's stream cut inside its last frame,
// then tagged by real taggers (tests/data/make_fixtures.sh). Readers find
// the same tags and decoders the same audio after every change.
TEST(TrailingData, RealCutFilesKeepTheirTags) {
  TESSIK_LINUX_ONLY("checks the edited files with Linux decoders and taggers");
  TESSIK_NEEDS_TOOLS({"id3v2", "id3v2"}, {"mpg123", "mpg123"}, {"mp3val", "mp3val"});
  const std::vector<std::vector<std::string>> option_sets = {
      {"-p", "1", "-c", "1", "-o", "0", "-e", "1"}, {"-e", "3"}, {"-c", "1"}, {"-p", "1"}, {"-o", "0", "-e", "2"}};
  for (const char* name : {"cut_id3v1.mp3", "cut_ape_id3v1.mp3"}) {
    const bytes original = read_file(fixture(name));
    // The last frame's 3 bytes, then the tags: an APEv2 tag, which opens
    // with its header, or the ID3v1 tag alone.
    const bytes ape = ascii("APETAGEX");
    const auto ape_at = std::search(original.begin(), original.end(), ape.begin(), ape.end());
    const std::size_t tags =
        ape_at != original.end() ? static_cast<std::size_t>(ape_at - original.begin()) : original.size() - 128;
    ASSERT_EQ(bytes(original.begin() + static_cast<std::ptrdiff_t>(tags) - 3,
                    original.begin() + static_cast<std::ptrdiff_t>(tags) + 1),
              (bytes{0xFF, 0xFB, 0x92, original[tags]}))
        << name << ": the cut must leave 3 header bytes before the tags";
    temp_dir dir;
    const std::string path = dir.file("in.mp3");
    write_file(path, original);
    const std::string id3v1 = run_process({"id3v2", "-l", path}).out;
    ASSERT_NE(id3v1.find("Title  : Cut short"), std::string::npos) << id3v1;
    const std::string pcm = run_process({"mpg123", "-q", "-s", path}).out;
    const std::string checked = run_process({"mp3val", path}).out;
    ASSERT_NE(checked.find("+ID3v1"), std::string::npos) << checked;
    for (const auto& options : option_sets) {
      SCOPED_TRACE(std::string(name) + " with " + options[0] + " " + options[1]);
      write_file(path, original);
      std::vector<std::string> argv = tessik_command(options);
      argv.push_back("in.mp3");
      const process_result r = run_process(argv, dir.path());
      EXPECT_NE(r.out.find(SUCCESS), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
      const bytes after = read_file(path);
      ASSERT_EQ(after.size(), original.size());
      EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(tags) - 3, after.end(),
                             original.begin() + static_cast<std::ptrdiff_t>(tags) - 3))
          << "the cut frame or the tags changed";
      EXPECT_EQ(run_process({"id3v2", "-l", path}).out, id3v1);
      EXPECT_TRUE(run_process({"mpg123", "-q", "-s", path}).out == pcm) << "the decoded audio differs";
      EXPECT_EQ(run_process({"mp3val", path}).out, checked);
    }
  }
}

}  // namespace
}  // namespace tessik::test
