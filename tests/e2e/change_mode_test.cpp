// SPDX-License-Identifier: MIT
// Change mode: the option walk, the editors' blocks, and the frame walk with
// its stop rules, each checked against the bytes the file must hold after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // original set, all else clear
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};  // PLAIN with copyright set

// Puts the file's name last, so that a row lists just the words before it. Rows with another name,
// or with two names, must write out the whole list themselves.
std::vector<std::string> args(std::initializer_list<std::string> words) {
  std::vector<std::string> v(words);
  v.push_back("in.mp3");
  return v;
}

// 0x55 is not 0xFF, so no frame sync can begin inside the filler and a walk cannot mistake it for
// a header.
bytes filler(std::size_t n) { return bytes(n, 0x55); }

TEST(ChangeMode, OptionsAndEditors) {
  const bytes four = frames(PLAIN, 4);
  // A row holds its name, the words, the file before, the expected output, the expected error
  // output, the status and the file after. The row for a name with a dash also gives that name at
  // its end, since the file is not in.mp3 there.
  const std::vector<tool_case> cases = {
      {"-c 1", args({"-c", "1"}), four, SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 4)},
      {"all four, twelve lines in fixed order", args({"-e", "3", "-o", "1", "-c", "1", "-p", "1"}), four,
       editor_block("Private", "No", "Yes (Private)") + SET_COPYRIGHT +
           editor_block("Original", "Yes (Original)", "Yes (Original)") +
           editor_block("Emphasis", "None", "CCITT j.17") + SUCCESS,
       "", 31, frames({0xFF, 0xFB, 0x91, 0x6F}, 4)},
      {"private block before emphasis block", args({"-e", "1", "-p", "1"}), four,
       editor_block("Private", "No", "Yes (Private)") +
           editor_block("Emphasis", "None", "50/15 microsec (CD-DA Emphasis)") + SUCCESS,
       "", 21, frames({0xFF, 0xFB, 0x91, 0x65}, 4)},
      {"the last choice wins", args({"-p", "1", "-p", "0"}), four, editor_block("Private", "No", "No") + SUCCESS, "", 4,
       four},
      {"-- ends the options", args({"-c", "1", "--"}), four, SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 4)},
      {"-- before a name that begins with a dash",
       {"-c", "1", "--", "-in.mp3"},
       four,
       SET_COPYRIGHT + SUCCESS,
       "",
       12,
       frames(COPYRIGHT, 4),
       {},
       "-in.mp3"},
      {"clear copyright and original", args({"-o", "0", "-c", "0"}), frames({0xFF, 0xFB, 0x90, 0x0C}, 2),
       editor_block("Copyright", "Yes", "No") + editor_block("Original", "Yes (Original)", "No (Copy)") + SUCCESS, "",
       0, frames({0xFF, 0xFB, 0x90, 0x00}, 2)},
      {"emphasis 2 is set like any other", args({"-e", "2"}), frames({0xFF, 0xFB, 0x90, 0x03}, 2),
       editor_block("Emphasis", "CCITT j.17", "Invalid") + SUCCESS, "", 2, frames({0xFF, 0xFB, 0x90, 0x02}, 2)},
      {"emphasis 3 from 1 sets both bits", args({"-e", "3"}), frames({0xFF, 0xFB, 0x90, 0x01}, 2),
       editor_block("Emphasis", "50/15 microsec (CD-DA Emphasis)", "CCITT j.17") + SUCCESS, "", 3,
       frames({0xFF, 0xFB, 0x90, 0x03}, 2)},
      {"emphasis 1 from 3 clears the other bit", args({"-e", "1"}), frames({0xFF, 0xFB, 0x90, 0x03}, 2),
       editor_block("Emphasis", "CCITT j.17", "50/15 microsec (CD-DA Emphasis)") + SUCCESS, "", 1,
       frames({0xFF, 0xFB, 0x90, 0x01}, 2)},
      {"emphasis 2 shown before the edit", args({"-e", "0"}), frames({0xFF, 0xFB, 0x90, 0x02}, 1),
       editor_block("Emphasis", "Invalid", "None") + SUCCESS, "", 0, frames({0xFF, 0xFB, 0x90, 0x00}, 1)},
  };
  for (const auto& c : cases) check_tool_case(c);
}

// Batches run again and again over the same files: a change whose frames
// already carry what is asked writes nothing, so the file keeps its
// modification time and its blocks as well as its bytes (which the cases
// check wherever the file stays as it was).
TEST(ChangeMode, AChangeThatChangesNothingWritesNothing) {
  // Asking for the value a file already has still prints its block, with the same text on both
  // sides, and still reports success. The output alone therefore cannot show that nothing was
  // written.
  const std::string keep_copyright = editor_block("Copyright", "No", "No") + SUCCESS;
  // 2400 frames of 417 bytes make 1,000,800 bytes. The empty last field means that the file must
  // stay as it was. Status 4 is the original flag alone, which PLAIN has set.
  const std::vector<tool_case> cases = {
      {"a megabyte of frames, over several windows", args({"-c", "0"}), frames(PLAIN, 2400), keep_copyright, "", 4, {}},
      {"protected frames and an Info tag",
       args({"-c", "0", "-e", "0"}),
       read_file(fixture("lame_crc.mp3")),
       editor_block("Copyright", "No", "No") + editor_block("Emphasis", "None", "None") + SUCCESS,
       "",
       4,
       {}},
      // Its header alone is written, and the run ends -9 as it always does there.
      {"a first frame without a length",
       args({"-c", "0"}),
       bytes{0xFF, 0xFB, 0x00, 0x64} + filler(300),
       editor_block("Copyright", "No", "No"),
       "",
       -9,
       {}},
  };
  for (const auto& c : cases) check_tool_case(c);
}

// Headers in runs of one header each.
std::vector<header> headers(const std::vector<std::pair<header, int>>& runs) {
  std::vector<header> out;
  // The count must not be negative: the cast would turn it into a huge size.
  for (const auto& [h, count] : runs) out.insert(out.end(), static_cast<std::size_t>(count), h);
  return out;
}

TEST(ChangeMode, OnlyTheGivenFieldsAreStampedIntoLaterFrames) {
  // The row of mixed bit rates has frames of 417, 1045 and 105 bytes, so the walk must take each
  // step from the header it stands on. In the last row 30 frames are 12,510 bytes, more than three
  // pages of 4096, so whole pages need no write before the first that does.
  const std::vector<tool_case> cases = {
      {"keep private copies the first frame's bit", args({"-p", "2"}),
       frames({{0xFF, 0xFB, 0x91, 0x64}, PLAIN, PLAIN, {0xFF, 0xFB, 0x91, 0x64}}),
       editor_block("Private", "Yes (Private)", KEPT) + SUCCESS, "", 20, frames({0xFF, 0xFB, 0x91, 0x64}, 4)},
      {"emphasis alone leaves the other flags of each frame", args({"-e", "0"}),
       frames({{0xFF, 0xFB, 0x91, 0x6D}, {0xFF, 0xFB, 0x90, 0x02}, {0xFF, 0xFB, 0x90, 0x0B}}),
       editor_block("Emphasis", "50/15 microsec (CD-DA Emphasis)", "None") + SUCCESS, "", 28,
       frames({{0xFF, 0xFB, 0x91, 0x6C}, {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0x90, 0x08}})},
      {"keep emphasis copies the first frame's value", args({"-e", "4"}),
       frames({{0xFF, 0xFB, 0x90, 0x65}, {0xFF, 0xFB, 0x90, 0x67}, PLAIN}),
       editor_block("Emphasis", "50/15 microsec (CD-DA Emphasis)", KEPT) + SUCCESS, "", 5,
       frames({0xFF, 0xFB, 0x90, 0x65}, 3)},
      {"frames of other bit rates, padding and modes", args({"-c", "1"}),
       frames({PLAIN, {0xFF, 0xFB, 0xE2, 0x44}, {0xFF, 0xFB, 0x12, 0xC4}, PLAIN}), SET_COPYRIGHT + SUCCESS, "", 12,
       frames({COPYRIGHT, {0xFF, 0xFB, 0xE2, 0x4C}, {0xFF, 0xFB, 0x12, 0xCC}, COPYRIGHT})},
      // Pages of frames that already carry the flag, then pages that do
      // not: the later ones are written, though nothing before them was.
      {"a run of frames that need the change only in its later part", args({"-c", "1"}),
       frames(headers({{PLAIN, 1}, {COPYRIGHT, 30}, {PLAIN, 30}})), SET_COPYRIGHT + SUCCESS, "", 12,
       frames(COPYRIGHT, 61)},
  };
  for (const auto& c : cases) check_tool_case(c);
}

// One bad word refuses the whole run, even after good pairs, as in "-c 1 -o 1 -e 1 -p 9". So the
// words must be checked to the end before an editor prints its block or a byte is written: the
// output is the usage text and nothing else.
TEST(ChangeMode, BadOptionsLeaveTheFileAlone) {
  const bytes mp3 = frames(PLAIN, 2);
  // A value must match exactly and is not read as a number, so "01" and " 1" are refused though
  // both would parse as 1. The ranges end at the "keep" choice: 2 for private, 4 for emphasis.
  const std::vector<std::vector<std::string>> bad = {
      args({"junk", "-p", "1"}),
      args({"-p", "3"}),
      args({"-p", "01"}),
      args({"-P", "1"}),
      args({"-e", "5"}),
      args({"-h", "1"}),
      args({"-p", "-c", "1"}),
      args({"-p", " 1"}),
      args({"-p", ""}),
      args({"-e", "-1"}),
      args({"-c", "1", "-x", "1"}),
      args({"-pp", "1"}),
      args({"-c", "1", "-o", "1", "-e", "1", "-p", "9"}),
      // A word left over after the pairs may only be "--".
      args({"-c", "1", "junk"}),
      args({"-c", "1", "-p"}),
      args({"-c", "1", "-o", "0", "---"}),
      args({"--", "-c", "1"}),
  };
  for (const auto& a : bad) {
    // The words become part of the case's name, so a failure tells which list it came from.
    std::string words;
    for (const std::string& w : a) words += " " + w;
    check_tool_case({"bad options" + words, a, mp3, USAGE, "", -2, {}});
  }

  // Two names from a glob: neither file is written.
  const bytes other = frames(PLAIN, 3);
  // These rows spell out both names because args() would add a third. The last field holds the
  // second file's bytes, three frames against two, so that the files cannot be confused.
  const std::vector<tool_case> globs = {
      {"-c 1 and two files", {"-c", "1", "in.mp3", "b.mp3"}, mp3, USAGE, "", -2, {}, other},
      {"-c 1 -o 0 and two files", {"-c", "1", "-o", "0", "in.mp3", "b.mp3"}, mp3, USAGE, "", -2, {}, other},
  };
  for (const auto& c : globs) check_tool_case(c);

  // The file is checked first: its lines come before the usage line.
  const bytes tagged = id3v2_tag({0, 0, 2, 1}, 257) + mp3;
  // The tag's size bytes carry seven bits each: 2 * 128 + 1 = 257 bytes of body. With the ten-byte
  // tag header the first frame stands at offset 267.
  check_tool_case(
      {"locator lines before usage", args({"junk", "-p", "1"}), tagged, id3v2_lines(267) + USAGE, "", -2, {}});
}

// The walk does not search for a new sync. Where the next header should stand and none does, it
// ends with success, and frames beyond stay as they were. A header with sync but no usable length
// is still stamped, then the run ends with -9, because the next frame cannot be found. FAILURE is
// printed if that was a later frame; after a first frame neither closing text appears.
TEST(ChangeMode, WalkStopRules) {
  // An ID3v1 tag is 128 bytes long, the three letters and 125 more.
  const bytes tag = ascii("TAG") + filler(125);
  const bytes junk = ascii("junk");
  // The lengths fail for different reasons: 0xF0 has bitrate index 15, 0x00 has index 0, which
  // names no rate, and 0xF9 has the reserved layer bits. Three bytes at the end are too few for a
  // header and stay untouched, while a frame cut short after its header is stamped.
  const std::vector<tool_case> cases = {
      {"trailing ID3v1 tag", args({"-c", "1"}), frames(PLAIN, 3) + tag, SET_COPYRIGHT + SUCCESS, "", 12,
       frames(COPYRIGHT, 3) + tag},
      {"bytes without sync between frames", args({"-c", "1"}), frames(PLAIN, 2) + junk + frames(PLAIN, 2),
       SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 2) + junk + frames(PLAIN, 2)},
      {"zero bytes after the frames", args({"-c", "1"}), frames(PLAIN, 3) + bytes(1000, 0), SET_COPYRIGHT + SUCCESS, "",
       12, frames(COPYRIGHT, 3) + bytes(1000, 0)},
      {"three bytes of a header at the end", args({"-c", "1"}), frames(PLAIN, 2) + bytes{0xFF, 0xFB, 0x90},
       SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 2) + bytes{0xFF, 0xFB, 0x90}},
      {"a last frame cut short is still visited", args({"-c", "1"}), frames(PLAIN, 2) + partial_frame(PLAIN, 100),
       SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 2) + partial_frame(COPYRIGHT, 100)},
      {"a single frame", args({"-c", "1"}), frames(PLAIN, 1), SET_COPYRIGHT + SUCCESS, "", 12, frames(COPYRIGHT, 1)},
      {"a later frame without a length", args({"-c", "1"}),
       frames(PLAIN, 2) + bytes{0xFF, 0xFB, 0xF0, 0x64} + filler(100) + frames(PLAIN, 1), SET_COPYRIGHT + FAILURE, "",
       -9, frames(COPYRIGHT, 2) + bytes{0xFF, 0xFB, 0xF0, 0x6C} + filler(100) + frames(PLAIN, 1)},
      {"a first frame without a length", args({"-c", "1"}),
       bytes{0xFF, 0xFB, 0x00, 0x64} + filler(100) + frames(PLAIN, 1), SET_COPYRIGHT, "", -9,
       bytes{0xFF, 0xFB, 0x00, 0x6C} + filler(100) + frames(PLAIN, 1)},
      {"a first frame with reserved layer", args({"-c", "1"}), bytes{0xFF, 0xF9, 0x90, 0x64} + filler(100),
       SET_COPYRIGHT, "", -9, bytes{0xFF, 0xF9, 0x90, 0x6C} + filler(100)},
  };
  for (const auto& c : cases) check_tool_case(c);
}

// A later frame is visited if its header lies inside the data, even if its body runs past the end.
// With 834 bytes of data the third header starts right at the end and is left alone; with 838 its
// four bytes just fit and it is stamped. The first header is written whatever the size says, even
// 0.
TEST(ChangeMode, DataLengthOfContainersAndTags) {
  const std::string rmp3 = RIFF_MP3;
  const std::string wave = RIFF_WAVE + MPEG_AUDIO;
  const std::string id3 = id3v2_lines(267);
  const bytes tag = id3v2_tag({0, 0, 2, 1}, 257);
  // The chunk size counts the ID3v2 tag inside it: 1101 - 267 = 834 bytes remain, so two of the
  // three frames change. In the WAVE rows 1251 is 3 * 417 and covers three frames, while 834
  // leaves the third as it was.
  const std::vector<tool_case> cases = {
      {"ID3v2-tagged bare file", args({"-c", "1"}), tag + frames(PLAIN, 3), id3 + SET_COPYRIGHT + SUCCESS, "", 12,
       tag + frames(COPYRIGHT, 3)},
      {"RMP3, frames after the data chunk are not visited", args({"-c", "1"}),
       rmp3_header(834) + frames(PLAIN, 2) + frames(PLAIN, 2), rmp3 + SET_COPYRIGHT + SUCCESS, "", 12,
       rmp3_header(834) + frames(COPYRIGHT, 2) + frames(PLAIN, 2)},
      {"RMP3, a frame whose header lies inside the chunk is visited", args({"-c", "1"}),
       rmp3_header(838) + frames(PLAIN, 4), rmp3 + SET_COPYRIGHT + SUCCESS, "", 12,
       rmp3_header(838) + frames({COPYRIGHT, COPYRIGHT, COPYRIGHT, PLAIN})},
      {"RMP3, the tag length comes off the chunk size", args({"-c", "1"}),
       rmp3_header(267 + 834) + tag + frames(PLAIN, 3), rmp3 + id3 + SET_COPYRIGHT + SUCCESS, "", 12,
       rmp3_header(267 + 834) + tag + frames({COPYRIGHT, COPYRIGHT, PLAIN})},
      {"RMP3, data size 0: only the first header", args({"-c", "1"}), rmp3_header(0) + frames(PLAIN, 2),
       rmp3 + SET_COPYRIGHT + SUCCESS, "", 12, rmp3_header(0) + frames({COPYRIGHT, PLAIN})},
      {"RMP3, data size below one frame", args({"-c", "1"}), rmp3_header(100) + frames(PLAIN, 2),
       rmp3 + SET_COPYRIGHT + SUCCESS, "", 12, rmp3_header(100) + frames({COPYRIGHT, PLAIN})},
      // The chunk size is unsigned, as RIFF defines it: large sizes walk on
      // to the end of the frames.
      {"RMP3, data size 0xFFFFFFFF", args({"-c", "1"}), rmp3_header(0xFFFFFFFF) + frames(PLAIN, 3),
       rmp3 + SET_COPYRIGHT + SUCCESS, "", 12, rmp3_header(0xFFFFFFFF) + frames(COPYRIGHT, 3)},
      {"RMP3, data size 2 GiB", args({"-c", "1"}), rmp3_header(0x80000000) + frames(PLAIN, 3),
       rmp3 + SET_COPYRIGHT + SUCCESS, "", 12, rmp3_header(0x80000000) + frames(COPYRIGHT, 3)},
      {"WAVE with fact", args({"-c", "1"}), wave_header({.data_size = 1251}) + frames(PLAIN, 3) + ascii("LIST"),
       wave + FACT_CHUNK + SET_COPYRIGHT + SUCCESS, "", 12,
       wave_header({.data_size = 1251}) + frames(COPYRIGHT, 3) + ascii("LIST")},
      {"WAVE without fact", args({"-c", "1"}), wave_header({.fact = false, .data_size = 834}) + frames(PLAIN, 3),
       wave + SET_COPYRIGHT + SUCCESS, NO_FACT_CHUNK, 12,
       wave_header({.fact = false, .data_size = 834}) + frames({COPYRIGHT, COPYRIGHT, PLAIN})},
  };
  for (const auto& c : cases) check_tool_case(c);
}

// A file that can be read but not opened for update: the editors' lines
// come out, nothing is written and the run ends with -4. A file system in
// memory refuses the open, so this runs for every user; show mode still
// reads the file.
TEST(ChangeMode, UpdateRefusedByTheFileSystem) {
  const bytes mp3 = frames(PLAIN, 3);
  memory_file_system fs;
  // This must be a reference and not a copy: the settings below have to reach the entry the run
  // opens, and the last check has to see the bytes the run left there.
  auto& file = fs.files["in.mp3"];
  file.bytes = mp3;
  file.writable = false;
  const in_process_result change = run_in_process(args({"-c", "1"}), fs);
  EXPECT_EQ(change.out, SET_COPYRIGHT);
  EXPECT_EQ(change.err, write_error("in.mp3", "Permission denied"));
  EXPECT_EQ(change.status, -4);
  EXPECT_TRUE(file.bytes == mp3);

  // Status 4 is no error here but the flag code of the untouched header, with original alone set.
  const in_process_result show = run_in_process({"in.mp3"}, fs);
  EXPECT_EQ(show.out, flag_report("No", "No", "Yes (Original)", "None"));
  EXPECT_EQ(show.err, "");
  EXPECT_EQ(show.status, 4);
}

// The same with the real binary and a real file. Root may write any file,
// so an unprivileged user runs the tool; only root can switch to that user.
TEST(ChangeMode, FileThatCannotBeOpenedForUpdate) {
  TESSIK_LINUX_ONLY("runs tessik as another user with setpriv");
  // This must come before the steps below, since only root can take on another user's ids.
  if (geteuid() != 0) GTEST_SKIP() << "runs only as root, to run tessik as another user with setpriv";
  TESSIK_NEEDS_TOOLS({"setpriv", "util-linux"});
  temp_dir dir;
  // The other user needs search permission on the directory, or the file in it could not even be
  // read.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const bytes mp3 = frames(PLAIN, 3);
  write_file(dir.file("in.mp3"), mp3);
  // Read permission for everyone and write permission for no one. Root would pass over these bits,
  // which is why the tool has to run as someone else.
  ASSERT_EQ(chmod(dir.file("in.mp3").c_str(), 0444), 0);

  // The supplementary groups are dropped too, so that none of root's can still grant access.
  const std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // The command runs inside the temporary directory, so the plain name in.mp3 finds the file.
  auto run_as_nobody = [&](std::vector<std::string> words) {
    std::vector<std::string> argv = as_nobody;
    argv.insert(argv.end(), words.begin(), words.end());
    return run_process(argv, dir.path());
  };
  // Both probes run as the same user as the tool. They tie the result below to a refused write: an
  // unreadable file would fail earlier, and a writable one would simply be changed.
  ASSERT_EQ(run_as_nobody({"test", "-r", "in.mp3"}).status, 0) << "the user must be able to read the file";
  ASSERT_NE(run_as_nobody({"test", "-w", "in.mp3"}).status, 0) << "the user must not be able to write the file";

  const process_result r = run_as_nobody(tessik_command({"-c", "1", "in.mp3"}));
  EXPECT_EQ(r.out, SET_COPYRIGHT);
  EXPECT_EQ(r.err, write_error("in.mp3", "Permission denied"));
  // A process hands back only the low eight bits of its status, so -4 arrives as 252. The
  // in-process test above can compare with -4 itself.
  EXPECT_EQ(r.status, seen_status(-4));
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == mp3);
}

}  // namespace
}  // namespace tessik::test
