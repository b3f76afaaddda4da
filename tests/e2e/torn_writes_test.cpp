// SPDX-License-Identifier: MIT
// A write that the kernel ends at a page boundary (SIGKILL, a file-size
// limit) can leave a protected frame with its new header and its old CRC
// word. Running the same command again must repair it: every frame then
// carries the new flags and every CRC that verified before verifies.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

constexpr std::size_t PAGE = 4096;
// Header bytes 2 and 3 both change.
const std::vector<std::string> OPTIONS = {"-p", "1", "-c", "1", "-e", "1"};
constexpr int STATUS = 16 + 8 + 4 + 1;  // private, copyright, original (kept), emphasis 1
const char* const LINUX_CUTS = "cuts writes with SIGKILL and file-size limits";

// MPEG-1 Layer III at 48 kHz, stereo, protected, original: 3 bytes per
// kbit/s, one more when padded.
header protected_header(int bitrate_index, bool padded) {
  return {0xFF, 0xFA, static_cast<std::uint8_t>(bitrate_index << 4 | 1 << 2 | (padded ? 2 : 0)), 0x04};
}
constexpr int KBPS[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};

// Headers whose frames fill exactly gap bytes.
std::vector<header> frames_filling(std::size_t gap) {
  std::vector<header> candidates;
  std::vector<std::size_t> lengths;
  for (int i = 1; i <= 14; ++i) {
    for (const bool padded : {false, true}) {
      candidates.push_back(protected_header(i, padded));
      lengths.push_back(static_cast<std::size_t>(3 * KBPS[i] + (padded ? 1 : 0)));
    }
  }
  // The last frame of a way to make each sum, from the sum less its length.
  std::vector<int> last(gap + 1, -1);
  last[0] = 0;
  for (std::size_t sum = 1; sum <= gap; ++sum) {
    for (std::size_t c = 0; c < lengths.size() && last[sum] < 0; ++c) {
      if (lengths[c] <= sum && last[sum - lengths[c]] >= 0) last[sum] = static_cast<int>(c);
    }
  }
  if (last[gap] < 0) throw std::invalid_argument("no frames fill the gap");
  std::vector<header> out;
  for (std::size_t sum = gap; sum > 0; sum -= lengths[static_cast<std::size_t>(last[sum])]) {
    out.push_back(candidates[static_cast<std::size_t>(last[sum])]);
  }
  return out;
}

// Gives every protected frame the CRC word that verifies.
void set_crcs(bytes& file, std::size_t first) {
  for (const std::size_t frame : reference::frame_offsets(file, first)) {
    const reference::byte_view bytes = reference::frame_at(file, frame);
    const std::uint16_t crc = reference::frame_crc(bytes, *reference::protected_bits(bytes));
    file[frame + 4] = static_cast<std::uint8_t>(crc >> 8);
    file[frame + 5] = static_cast<std::uint8_t>(crc);
  }
}

std::optional<bool> crc_verifies(const bytes& file, std::size_t frame) {
  return reference::frame_crc_matches(reference::frame_at(file, frame));
}

// A stream of protected frames in which every page boundary falls between
// a header and its CRC word: a frame begins 4 bytes before each boundary.
bytes page_straddling_stream(std::size_t pages) {
  std::vector<header> headers = frames_filling(PAGE - 4);
  for (std::size_t page = 1; page < pages; ++page) {
    const std::vector<header> more = frames_filling(PAGE);
    headers.insert(headers.end(), more.begin(), more.end());
  }
  headers.push_back(protected_header(9, false));
  bytes stream = frames(headers);
  set_crcs(stream, 0);
  return stream;
}

// What a complete run must leave in every frame, and what may differ in a
// torn one: empty when every frame carries the new flags and verifies.
std::string every_frame_done(const bytes& original, const bytes& after, std::size_t first) {
  if (after.size() != original.size()) return "the file's length changed";
  for (const std::size_t frame : reference::frame_offsets(original, first)) {
    if ((after[frame + 2] & 0x01) != 0x01 || (after[frame + 3] & 0x0F) != 0x0D) {
      return "the frame at " + std::to_string(frame) + " lacks the new flags";
    }
    if (crc_verifies(original, frame) == true && crc_verifies(after, frame) != true) {
      return "the CRC of the frame at " + std::to_string(frame) + " does not verify";
    }
  }
  return "";
}

// The frames of a stream whose CRCs all verified that no longer verify:
// a header went to the file without its CRC word, or with a part of it.
int torn_frames(const bytes& after, std::size_t first) {
  int torn = 0;
  for (const std::size_t frame : reference::frame_offsets(after, first)) torn += crc_verifies(after, frame) == false;
  return torn;
}

std::vector<std::string> command(const std::string& path) {
  std::vector<std::string> words = OPTIONS;
  words.push_back(path);
  return tessik_command(words);
}

// What a run that nothing cuts leaves.
bytes complete_run(const temp_dir& dir, const bytes& original) {
  const std::string path = dir.file("complete.mp3");
  write_file(path, original);
  EXPECT_EQ(run_process(command(path)).status, STATUS);
  return read_file(path);
}

// A run under a file-size limit at a page boundary: the kernel ends the
// write that crosses it there, and the run ends (SIGXFSZ, or -9 where that
// signal is ignored).
process_result run_limited(const std::string& path, std::size_t limit) {
  std::vector<std::string> argv = {"prlimit", "--fsize=" + std::to_string(limit), "--core=0"};
  const std::vector<std::string> run = command(path);
  argv.insert(argv.end(), run.begin(), run.end());
  return run_process(argv);
}

// Stores into mapped pages never grow a file, so a file-size limit leaves
// the mapped walk alone: the run is the same as without it.
void check_unaffected_by_the_limit(const process_result& limited, const bytes& after, const bytes& complete) {
  EXPECT_EQ(limited.status, STATUS) << limited.out << limited.err;
  EXPECT_EQ(limited.signal, 0);
  EXPECT_TRUE(after == complete) << "the limit changed what the run left";
}

TEST(TornWrites, AWriteCutByAFileSizeLimitIsRepairedByTheNextRun) {
  TESSIK_LINUX_ONLY(LINUX_CUTS);
  TESSIK_NEEDS_TOOLS({"prlimit", "util-linux"});
  const bytes original = page_straddling_stream(40);
  ASSERT_EQ(torn_frames(original, 0), 0);
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes complete = complete_run(dir, original);
  const bool mapped = program_walks_mapped();
  // Page boundaries inside the first window, at the end of a window's
  // block and inside a later one; and cuts at any byte, as a limit that is
  // no multiple of a page makes them: between the two header bytes that
  // change, and between the two bytes of the CRC word.
  for (const std::size_t limit : {5 * PAGE, 16 * PAGE, 17 * PAGE, 33 * PAGE, 9 * PAGE - 1, 9 * PAGE + 1}) {
    SCOPED_TRACE("cut at byte " + std::to_string(limit));
    write_file(path, original);
    const process_result cut = run_limited(path, limit);
    const bytes torn = read_file(path);
    if (mapped) {
      check_unaffected_by_the_limit(cut, torn, complete);
      continue;
    }
    EXPECT_TRUE(cut.signal == SIGXFSZ || cut.status == seen_status(-9)) << cut.status << " " << cut.signal;
    EXPECT_EQ(frames_whole(original, complete, torn, 0, PAGE), "");
    EXPECT_EQ(torn_frames(torn, 0), 1) << "the write was not cut inside a frame";

    const process_result again = run_process(command(path));
    EXPECT_EQ(again.status, STATUS) << again.out << again.err;
    EXPECT_EQ(every_frame_done(original, read_file(path), 0), "");
  }
}

TEST(TornWrites, RunsKilledAtAnyMomentAreRepairedByTheNextRun) {
  TESSIK_LINUX_ONLY(LINUX_CUTS);
  const bytes original = page_straddling_stream(4000);  // 16 MB
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes complete = complete_run(dir, original);
  write_file(path, original);
  const auto start = std::chrono::steady_clock::now();
  run_process(command(path));
  const auto run_time = std::chrono::steady_clock::now() - start;
  std::mt19937 random(20261225);
  int torn = 0, cut_runs = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_file(path, original);
    running_process run(command(path));
    std::this_thread::sleep_for(run_time * (random() % 1000) / 1000);
    kill(run.pid(), SIGKILL);
    const bool ended_part_way = run.wait().signal == SIGKILL;
    const bytes killed = read_file(path);
    if (ended_part_way && killed != original) ++cut_runs;
    EXPECT_EQ(frames_whole(original, complete, killed, 0, PAGE), "");
    torn += torn_frames(killed, 0);
    // A store is the mapped walk's write: a kill comes between two frames'
    // stores, never inside one, so no frame is torn.
    if (program_walks_mapped()) {
      EXPECT_EQ(torn_frames(killed, 0), 0);
    }
    EXPECT_EQ(run_process(command(path)).status, STATUS);
    EXPECT_EQ(every_frame_done(original, read_file(path), 0), "");
  }
  RecordProperty("runs_killed_part_way", cut_runs);
  RecordProperty("torn_frames", torn);
}

bool tag_crc_verifies(const bytes& file, std::size_t first) {
  const reference::byte_view frame = reference::frame_at(file, first);
  const auto tag = reference::find_info_tag(frame);
  return tag && reference::tag_crc_verifies(frame, *tag);
}

// The first frame's own writes, cut at a page boundary between its header
// and its Info tag: an ID3v2 tag of 4,090 bytes puts the header and the CRC
// word at the end of the first page, the tag's fields on the second. The
// tag's CRCs go first, so the cut stops them and the header stays as it
// was, under a tag that still verifies.
TEST(TornWrites, TheFirstFrameCutBetweenItsHeaderAndItsInfoTag) {
  TESSIK_LINUX_ONLY(LINUX_CUTS);
  TESSIK_NEEDS_TOOLS({"prlimit", "util-linux"});
  const bytes tag = id3v2_tag({0, 0, 0x1F, 0x70}, 4080);
  ASSERT_EQ(tag.size(), 4090u);
  const bytes stream = read_file(fixture("lame_crc.mp3"));  // protected frames, an Info tag
  ASSERT_TRUE(tag_crc_verifies(stream, 0));
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  // The later frames carry the new flags already, so that the first
  // frame's write is the run's only one.
  write_file(path, tag + stream);
  ASSERT_EQ(run_process(command(path)).status, STATUS);
  bytes original = read_file(path);
  std::copy_n(stream.begin(), 417, original.begin() + 4090);
  write_file(path, original);

  const process_result cut = run_limited(path, PAGE);
  if (program_walks_mapped()) {
    const bytes after = read_file(path);
    EXPECT_EQ(cut.status, STATUS) << cut.out << cut.err;
    EXPECT_TRUE(tag_crc_verifies(after, 4090)) << "the Info tag's CRC was not kept";
    EXPECT_EQ(every_frame_done(original, after, 4090), "");
    return;
  }
  EXPECT_TRUE(cut.signal == SIGXFSZ || cut.status == seen_status(-9)) << cut.status << " " << cut.signal;
  const bytes cut_short = read_file(path);
  EXPECT_EQ(cut_short[4093], original[4093]) << "the header was written before the tag";
  EXPECT_TRUE(tag_crc_verifies(cut_short, 4090)) << "the Info tag's CRC no longer verifies";

  const process_result again = run_process(command(path));
  EXPECT_EQ(again.status, STATUS) << again.out << again.err;
  const bytes repaired = read_file(path);
  EXPECT_TRUE(tag_crc_verifies(repaired, 4090)) << "the Info tag's CRC was not repaired";
  EXPECT_EQ(every_frame_done(original, repaired, 4090), "");
}

}  // namespace
}  // namespace tessik::test
