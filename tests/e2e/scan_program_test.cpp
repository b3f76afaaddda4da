// SPDX-License-Identifier: MIT
// tessik-scan, the real binary on folders of fixtures and crafted files:
// its JSON lines against the tests' own scan (support/reference_scan.hpp),
// its table, its exit statuses, its order with several threads, the odd
// files among good ones, a busy file, the progress line on a terminal,
// Ctrl+C, a closed standard output; and the files untouched afterwards.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/reference_scan.hpp"
#include "support/terminal.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

namespace fs = std::filesystem;

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, original
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};  // the same, copyrighted
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // PLAIN with a CRC word
const header FREE_FORMAT = {0xFF, 0xFB, 0x00, 0x64};

const std::string USAGE = "Usage: tessik-scan [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...\n";
const std::string TABLE_HEADER = "P C O E FRAMES TIME CRC TAG MUSIC JOINS END     PATH\n";

// The table's last line.
std::string totals(int files, int with_findings, int refused, int failed) {
  return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(with_findings) +
         " with findings, " + std::to_string(refused) + " refused, " + std::to_string(failed) + " failed\n";
}

std::vector<std::string> scan(const std::vector<std::string>& words) { return tessik_scan_command(words); }

// A path that the program finds below a folder it was given.
std::string below(const std::string& folder, const std::string& name) {
  return folder + (windows_program() ? "\\" : "/") + name;
}

void put_big_endian16(bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

// Every protected frame's CRC word set right, by the reference.
bytes with_frame_crcs(bytes stream) {
  for (const std::size_t at : reference::frame_offsets(stream, 0)) {
    const reference::byte_view frame = reference::frame_at(stream, at);
    if (!reference::fields_of(frame).crc_word) continue;
    const auto covered = reference::protected_bits(frame);
    if (covered) put_big_endian16(stream, at + 4, reference::frame_crc(frame, *covered));
  }
  return stream;
}

// Frames enough that a scan of 30 of them takes a few progress lines.
bytes long_frames_of(int i) { return frames(PLAIN, 3000 + i); }

// A file joined of two parts, each opened by its own tag, with a byte of
// the second part's tag changed: its tag CRC no longer verifies.
bytes join_wrong() {
  bytes joined = read_file(fixture("joined_two.mp3"));
  const std::size_t second = reference::info_tag_frames(joined, 0).at(1);
  const auto tag = reference::find_info_tag(reference::frame_at(joined, second));
  joined.at(second + tag->extension + 8) ^= 0x01;  // the encoder's name
  return joined;
}

// The crafted files of every finding, and files without one around them.
std::map<std::string, bytes> crafted_files() {
  std::map<std::string, bytes> files;
  const std::size_t frame = *reference::frame_length(PLAIN);
  files["plain.mp3"] = frames(PLAIN, 10);
  files["mixed.mp3"] = frames({PLAIN, PLAIN, COPYRIGHT, PLAIN, COPYRIGHT});
  files["no_sync.mp3"] = frames(PLAIN, 3) + bytes(300, 0x00) + frames(PLAIN, 2);
  files["no_length.mp3"] = frames(PLAIN, 2) + bytes(FREE_FORMAT.begin(), FREE_FORMAT.end()) + bytes(200, 0x55);
  files["cut_last_frame.mp3"] = frames(PLAIN, 3) + partial_frame(PLAIN, 100);
  bytes crcs = with_frame_crcs(frames(PROTECTED, 6));
  crcs[2 * frame + 3] ^= 0x08;   // a flag changed, its CRC word not: torn (and the flags mixed)
  crcs[4 * frame + 10] ^= 0x01;  // a bit of the side information: wrong
  files["crc_torn_and_wrong.mp2"] = crcs;
  files["crc_ok.mp3"] = with_frame_crcs(frames(PROTECTED, 4));
  const bytes stream = frames(PLAIN, 12);
  const bytes tagged = with_info_tag(stream, static_cast<std::uint32_t>(stream.size()));
  files["info_ok.mp3"] = tagged;
  // Every header changed and the music CRC with them, the tag CRC still
  // that of the first header as it was: a change cut before its last bytes.
  bytes copyrighted = stream;
  for (std::size_t at = 0; at < copyrighted.size(); at += frame) copyrighted[at + 3] ^= 0x08;
  bytes torn = with_info_tag(copyrighted, static_cast<std::uint32_t>(stream.size()));
  const auto tag = reference::find_info_tag(reference::frame_at(tagged, 0));
  bytes as_it_was = torn;
  as_it_was[3] ^= 0x08;
  put_big_endian16(torn, tag->tag_crc_at(),
                   reference::crc16_arc(reference::byte_view(as_it_was).first(tag->tag_crc_at())));
  files["info_torn.mp3"] = torn;
  bytes wrong = tagged;
  wrong.at(tag->extension + 8) ^= 0x01;  // the encoder's name: the tag CRC is wrong
  files["info_wrong.mpa"] = wrong;
  bytes music = tagged;
  music.at(7 * frame + 200) ^= 0x01;  // one audio byte: the music CRC is wrong
  files["music_wrong.mp3"] = music;
  files["join_wrong.mp3"] = join_wrong();
  files["id3v2.mp3"] = id3v2_tag({0, 0, 2, 1}, 257) + frames(PLAIN, 4);
  files["riff.RMP"] = rmp3_header(static_cast<std::uint32_t>(4 * frame)) + frames(PLAIN, 4);
  files["wave_grown.wav"] = wave_header({.data_size = 100000}) + frames(PLAIN, 3);
  return files;
}

// Where a RIFF file's data chunk holds its content, in the layouts that
// Tessik takes; 0 for a bare stream.
std::size_t riff_content(const bytes& file) {
  const auto text_at = [&](std::size_t at, std::string_view text) {
    return file.size() >= at + text.size() && std::equal(text.begin(), text.end(), file.begin() + at);
  };
  if (!text_at(0, "RIFF")) return 0;
  if (text_at(8, "RMP3")) return 20;
  const std::size_t chunk = 38 + (file[36] | file[37] << 8);
  return text_at(chunk, "fact") ? chunk + 20 : chunk + 8;
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

template <std::size_t N>
std::string json_counts(const std::array<std::uint64_t, N>& counts) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += (i ? "," : "") + std::to_string(counts[i]);
  return out + "]";
}

std::string check_name(reference::check c) {
  switch (c) {
    case reference::check::none: return "none";
    case reference::check::ok: return "ok";
    case reference::check::torn: return "torn";
    case reference::check::wrong: return "wrong";
  }
  return "?";
}

// The JSON line of a file that scans, every figure from the reference.
std::string expected_json(const std::string& path, const bytes& file) {
  const auto span = reference::data_span_of(file);
  if (!span) throw std::invalid_argument(path + " has no MPEG data that the reference finds");
  const reference::scan_counts c = reference::scan(file, span->first, span->end);
  const std::size_t content = riff_content(file);
  const std::string container = content == 0 ? "bare" : file[8] == 'R' ? "rmp3" : "wave";
  const std::string end = c.end == reference::chain_end::data_end  ? "data_end"
                          : c.end == reference::chain_end::no_sync ? "no_sync"
                                                                   : "no_length";
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.6f", c.seconds);
  return "{\"path\":" + json_text(path) + ",\"status\":0,\"container\":\"" + container +
         "\",\"id3v2_size\":" + std::to_string(span->first - content) +
         ",\"first_frame\":" + std::to_string(span->first) + ",\"data_end\":" + std::to_string(c.data_end) +
         ",\"frames\":" + std::to_string(c.frames) + ",\"end\":\"" + end +
         "\",\"end_offset\":" + std::to_string(c.end_offset) +
         ",\"last_frame_cut\":" + (c.last_frame_cut ? "true" : "false") + ",\"private\":" + json_counts(c.private_bit) +
         ",\"copyright\":" + json_counts(c.copyright) + ",\"original\":" + json_counts(c.original) +
         ",\"emphasis\":" + json_counts(c.emphasis) +
         ",\"first_differing\":" + (c.first_differing ? std::to_string(*c.first_differing) : "null") +
         ",\"crc_frames\":" + std::to_string(c.crc_frames) + ",\"crc_ok\":" + std::to_string(c.crc_ok) +
         ",\"crc_torn\":" + std::to_string(c.crc_torn) + ",\"crc_wrong\":" + std::to_string(c.crc_wrong) +
         ",\"crc_unchecked\":" + std::to_string(c.crc_unchecked) + ",\"info_tag\":\"" + check_name(c.info_tag) +
         "\",\"music_crc\":\"" + check_name(c.music_crc) + "\",\"samples\":" + std::to_string(c.samples) +
         ",\"seconds\":" + seconds + ",\"bitrate_min\":" + std::to_string(c.bitrate_min) +
         ",\"bitrate_max\":" + std::to_string(c.bitrate_max) + ",\"joins\":" + std::to_string(c.joins) +
         ",\"joins_wrong\":" + std::to_string(c.joins_wrong) + "}\n";
}

std::string failure_json(const std::string& path, int status, const std::string& error) {
  return "{\"path\":" + json_text(path) + ",\"status\":" + std::to_string(status) + ",\"error\":" + json_text(error) +
         "}\n";
}

// Each file below a folder with its bytes and modification time, to show
// that a scan changed nothing.
struct file_state {
  bytes content;
  std::int64_t modified_ns;
  bool operator==(const file_state&) const = default;
};
std::map<std::string, file_state> states_below(const std::string& folder) {
  std::map<std::string, file_state> states;
  // A folder that the test made unreadable is passed over, as it is to the
  // test itself when it does not run as root.
  for (const auto& e : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied)) {
    if (!e.is_regular_file() || e.is_symlink()) continue;
    struct stat st {};
    if (stat(e.path().c_str(), &st) != 0) continue;  // unreadable to the test too
    const std::int64_t ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::error_code ec;
    bytes content;
    if (access(e.path().c_str(), R_OK) == 0) content = read_file(e.path().string());
    states[e.path().string()] = {content, ns};
  }
  return states;
}

void write_files(const std::string& folder, const std::map<std::string, bytes>& files) {
  fs::create_directories(folder);
  for (const auto& [name, content] : files) write_file(folder + "/" + name, content);
}

// The JSON lines of a folder that holds every fixture of tests/data and
// every crafted file, each against the reference, in name order; the
// folder walk's rules on the way; nothing written.
TEST(ScanProgram, JsonLinesOfEveryFixtureAndFinding) {
  temp_dir dir;
  const std::string music = dir.file("music");
  std::map<std::string, bytes> files = crafted_files();
  for (const auto& e : fs::directory_iterator(fixture(""))) {
    const std::string name = e.path().filename().string();
    if (name != "make_fixtures.sh") files[name] = read_file(e.path().string());
  }
  write_files(music, files);
  // A folder named like a file is walked; a name without one of the
  // extensions is left out; so is a link to a folder.
  write_files(music + "/album.mp3", {{"track.MP3", frames(PLAIN, 2)}, {"cover.jpg", ascii("JFIF")}});
  files["album.mp3" + std::string(windows_program() ? "\\" : "/") + "track.MP3"] = frames(PLAIN, 2);
  if (!windows_program()) {
    ASSERT_EQ(symlink("album.mp3", (music + "/linked_album").c_str()), 0);
    ASSERT_EQ(symlink("plain.mp3", (music + "/linked.mp3").c_str()), 0);
    files["linked.mp3"] = files["plain.mp3"];
  }
  const auto before = states_below(music);

  const process_result r = run_process(scan({"--json", "--jobs", "3", "music"}), dir.path());
  std::string expected;
  for (const auto& [name, content] : files) {
    const std::string path = below("music", name);
    if (name == "ffmpeg_wave_list.wav") {
      expected += failure_json(path, -7, "Unknown RIFF-WAVE chank.");
    } else if (name != "cover.jpg") {
      expected += expected_json(path, content);
    }
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);  // findings, and a WAVE layout that Tessik does not take
  EXPECT_TRUE(states_below(music) == before) << "the scan changed a file";
}

// Sparse files, their frames followed by a hole, on the disk and on a full
// tmpfs: the scan reads the hole as zeros and gives it no block (nor a
// page, which a populate or a load of a shared mapping would take on
// tmpfs), so it finds what it finds in any other file, space or none.
TEST(ScanProgram, SparseFilesAreReadWithoutABlockMore) {
  TESSIK_LINUX_ONLY("makes sparse files and mounts a small tmpfs");
  constexpr std::size_t SIZE = 1u << 20;
  const bytes stream = frames(PLAIN, 600);
  bytes zeros_to_the_end = stream;
  zeros_to_the_end.resize(SIZE);
  // Each file's bytes up to the hole: the frames, and in one an Info tag
  // whose music CRC's span reaches to the file's end, over the hole.
  std::map<std::string, bytes> files;
  files["plain.mp3"] = stream;
  files["tagged.mp3"] = with_info_tag(zeros_to_the_end, static_cast<std::uint32_t>(SIZE));
  files["tagged.mp3"].resize(stream.size());
  temp_dir on_disk;
  small_tmpfs full("3m");
  std::vector<std::string> folders = {on_disk.path()};
  if (full.mounted()) folders.push_back(full.path());
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    std::string expected;
    std::map<std::string, written_state> before;
    for (auto [name, content] : files) {
      const std::string path = folder + "/" + name;
      write_file(path, content);
      fs::resize_file(path, SIZE);
      content.resize(SIZE);
      expected += expected_json(path, content);
    }
    if (folder != on_disk.path()) full.fill();
    for (const auto& [name, content] : files) before[name] = written_state_of(folder + "/" + name);
    const process_result r = run_process(scan({"--json", folder + "/plain.mp3", folder + "/tagged.mp3"}));
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);  // a finding: the chain ends at the hole
    for (const auto& [name, content] : files) {
      bytes read_back = content;
      read_back.resize(SIZE);
      EXPECT_TRUE(read_file(folder + "/" + name) == read_back) << name;
      EXPECT_TRUE(written_state_of(folder + "/" + name) == before[name]) << name << " was written";
    }
  }
  if (!full.mounted()) GTEST_SKIP() << "tried on the disk only: " << full.why_not();
}

// Names as the system gives them: bytes that are no UTF-8 come back whole
// through Python's surrogateescape, control characters are escaped; the
// table shows them as "?".
TEST(ScanProgram, NamesOfAnyBytes) {
  TESSIK_LINUX_ONLY("makes names that are no UTF-8, which Windows names cannot be");
  TESSIK_NEEDS_TOOLS({"python3", "python3"});
  temp_dir dir;
  const std::vector<std::string> names = {
      "caf\xe9.mp3",                             // Latin-1
      "cut \xe9\x9f.mp3",                        // a character cut short
      "surrogate \xed\xa0\x80.mp3",              // UTF-8 of a surrogate, which is none
      "tab\tnew\nline \"quoted\" \\.mp3",        // control characters, a quote, a backslash
      "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5.mp3",  // UTF-8, two and four bytes
  };
  std::map<std::string, bytes> files;
  for (const std::string& name : names) files[name] = frames(PLAIN, 2);
  write_files(dir.file("n"), files);
  std::string expected;
  for (const auto& [name, content] : files) {
    for (const char c : "n/" + name) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      expected += hex;
    }
    expected += "\n";
  }
  const std::vector<std::string> command = scan({"--json", "n"});
  std::string quoted;
  for (const std::string& word : command) quoted += " '" + word + "'";
  const process_result decoded = run_process({"sh", "-c",
                                              quoted + " | python3 -c '\n"
                                                       "import json, os, sys\n"
                                                       "for line in sys.stdin:\n"
                                                       "    print(os.fsencode(json.loads(line)[\"path\"]).hex())'"},
                                             dir.path());
  EXPECT_EQ(decoded.out, expected);
  EXPECT_EQ(decoded.err, "");
  const process_result table = run_process(scan({"n"}), dir.path());
  EXPECT_NE(table.out.find(" n/tab?new?line \"quoted\" \\.mp3\n"), std::string::npos) << table.out;
}

// A change by tessik, then a scan: every frame carries the new flags, and
// every CRC, tag CRC and music CRC that was right is right.
TEST(ScanProgram, ChangeThenScan) {
  temp_dir dir;
  const std::vector<std::string> names = {"lame_crc.mp3", "lame_vbr.mp3", "crc_lame_mpeg25_joint.mp3",
                                          "crc_twolame_44k_joint_64.mp2", "ffmpeg_wave_fact.wav"};
  std::string expected;
  for (const std::string& name : names) {
    write_file(dir.file(name), read_file(fixture(name)));
    const process_result changed = run_process(tessik_command({"-c", "1", "-o", "0", "-e", "1", name}), dir.path());
    ASSERT_EQ(changed.status, 9) << name << ": " << changed.out << changed.err;
    const bytes after = read_file(dir.file(name));
    const auto span = reference::data_span_of(after);
    ASSERT_TRUE(span);
    const reference::scan_counts c = reference::scan(after, span->first, span->end);
    SCOPED_TRACE(name);
    EXPECT_EQ(c.copyright[1], c.frames);
    EXPECT_EQ(c.original[0], c.frames);
    EXPECT_EQ(c.emphasis[1], c.frames);
    EXPECT_EQ(c.crc_ok, c.crc_frames);
    EXPECT_NE(c.info_tag, reference::check::torn);
    EXPECT_NE(c.info_tag, reference::check::wrong);
    EXPECT_NE(c.music_crc, reference::check::wrong);
    expected += expected_json(name, after);
  }
  std::vector<std::string> words = {"--json"};
  words.insert(words.end(), names.begin(), names.end());
  const process_result r = run_process(scan(words), dir.path());
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// The words that run a command as an unprivileged user where the test runs
// as root, whom permission bits do not stop; none otherwise.
std::vector<std::string> unprivileged_prefix() {
  if (geteuid() != 0) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::vector<std::string> with_prefix(std::vector<std::string> prefix, const std::vector<std::string>& command) {
  prefix.insert(prefix.end(), command.begin(), command.end());
  return prefix;
}

// Files that cannot be scanned, each with its line, its status and the
// program's words, among files that scan; a file given by name is taken
// whatever its name.
TEST(ScanProgram, OddFilesGetTheirLineAndTheOthersGoOn) {
  temp_dir dir;
  const std::string odd = dir.file("odd");
  const bytes good = frames(PLAIN, 3);
  write_files(odd, {
                       {"a_good.mp3", good},
                       {"empty.mp3", {}},
                       {"pcm.wav", wave_header({.format_tag = 1, .fact = false, .data_size = 16}) + bytes(16, 0)},
                       {"avi.wav", ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0)},
                       {"rmp3_list.rmp", ascii("RIFF") + le32(100) + ascii("RMP3LIST") + bytes(100, 0)},
                       {"wave_format.wav", wave_header({.format_tag = 2}) + good},
                       {"id3v2_past_end.mp3", id3v2_tag({0x7F, 0x7F, 0x7F, 0x7F}, 20) + good},
                       {"no_sync.mp3", ascii("no MPEG here, only words")},
                       {"z_good.mp2", good},
                   });
  struct odd_file {
    std::string name;
    int status;
    std::string error;
  };
  std::vector<odd_file> expected = {
      {"a_good.mp3", 0, ""},
      {"avi.wav", -7, "Unknown RIFF format."},
      {"empty.mp3", -8, "This file is not MP3 format."},
      {"id3v2_past_end.mp3", -8, "This file is not MP3 format."},
      {"no_sync.mp3", -8, "This file is not MP3 format."},
      {"pcm.wav", -6, "This file is Real PCM."},
      {"rmp3_list.rmp", -7, "Unknown RIFF-MP3 chank."},
      {"wave_format.wav", -7, "Unknown RIFF-WAVE format ID."},
      {"z_good.mp2", 0, ""},
  };
  std::vector<std::string> words = {"--json", "odd"};
  std::vector<std::string> as_user;
  int status = 1;
  if (!windows_program()) {
    ASSERT_EQ(mkfifo((odd + "/fifo.mp3").c_str(), 0644), 0);
    expected.insert(expected.begin() + 3, {"fifo.mp3", -3, "File open ERROR: Not a regular file"});
    // Unreadable to the user who scans: root reads everything, so it runs
    // the scan as another user.
    write_file(odd + "/unreadable.mp3", good);
    ASSERT_EQ(chmod((odd + "/unreadable.mp3").c_str(), 0), 0);
    fs::create_directory(odd + "/unreadable_folder");
    write_file(odd + "/unreadable_folder/inside.mp3", good);
    ASSERT_EQ(chmod((odd + "/unreadable_folder").c_str(), 0), 0);
    if (geteuid() == 0) {
      TESSIK_NEEDS_TOOLS({"setpriv", "util-linux"});
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      as_user = unprivileged_prefix();
    }
    expected.insert(expected.begin() + 8, {{"unreadable.mp3", -3, "File open ERROR: Permission denied"},
                                           {"unreadable_folder", -3, "File open ERROR: Permission denied"}});
    // Given by name: a device, and a file of any name.
    words.insert(words.end(), {"/dev/null", "odd/a_good.mp3.bak", "missing.mp3"});
    write_file(odd + "/a_good.mp3.bak", good);
    status = 2;
  } else {
    words.insert(words.end(), {"odd\\a_good.mp3.bak", "missing.mp3"});
    write_file(odd + "/a_good.mp3.bak", good);
    status = 2;
  }
  const auto before = states_below(odd);
  const process_result r = run_process(with_prefix(as_user, scan(words)), dir.path());

  std::string lines;
  for (const odd_file& f : expected) {
    const std::string path = below("odd", f.name);
    lines += f.status == 0 ? expected_json(path, good) : failure_json(path, f.status, f.error);
  }
  if (!windows_program()) lines += failure_json("/dev/null", -3, "File open ERROR: Not a regular file");
  lines += expected_json(windows_program() ? "odd\\a_good.mp3.bak" : "odd/a_good.mp3.bak", good);
  lines += failure_json("missing.mp3", -3, "File open ERROR: No such file or directory");
  EXPECT_EQ(r.out, lines);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, status);
  // Before the folder is made readable again, so that both looks see the
  // same files whoever runs the test.
  EXPECT_TRUE(states_below(odd) == before) << "the scan changed a file";
  if (!windows_program()) {
    ASSERT_EQ(chmod((odd + "/unreadable_folder").c_str(), 0755), 0);
  }
}

// The table's line of a file that cannot be scanned: the reason in place
// of the columns.
std::string failure_row(const std::string& reason, const std::string& path) {
  return reason + std::string(TABLE_HEADER.find("PATH") - reason.size(), ' ') + path + "\n";
}
// The table's line of frames(PLAIN, 3).
std::string good_row(const std::string& path) {
  return "0 0 1 0      3 0:00 -   -   -     -     -       " + path + "\n";
}

// A folder that can be listed but not searched (mode 644): the names in it
// can be read, but nothing below them can be looked at or entered. Its
// subfolder gets its line with the reason, in the table and in JSON.
TEST(ScanProgram, FolderThatCanBeListedButNotEntered) {
  TESSIK_LINUX_ONLY("sets POSIX permission bits");
  if (geteuid() == 0) TESSIK_NEEDS_TOOLS({"setpriv", "util-linux"});
  temp_dir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const bytes good = frames(PLAIN, 3);
  write_files(dir.file("top/listed/sub"), {{"inside.mp3", good}});
  write_files(dir.file("top"), {{"z_good.mp3", good}});
  const std::string listed = dir.file("top/listed");
  ASSERT_EQ(chmod(listed.c_str(), 0644), 0);
  struct searchable_again {
    std::string path;
    ~searchable_again() { chmod(path.c_str(), 0755); }
  } restore{listed};
  const auto before = states_below(dir.file("top"));
  const std::vector<std::string> as_user = unprivileged_prefix();

  const std::string denied = "File open ERROR: Permission denied";
  const process_result table = run_process(with_prefix(as_user, scan({"top"})), dir.path());
  EXPECT_EQ(table.out,
            TABLE_HEADER + failure_row(denied, "top/listed/sub") + good_row("top/z_good.mp3") + totals(2, 0, 0, 1));
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 2);

  const process_result json = run_process(with_prefix(as_user, scan({"--json", "top"})), dir.path());
  EXPECT_EQ(json.out, failure_json("top/listed/sub", -3, denied) + expected_json("top/z_good.mp3", good));
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.status, 2);
  EXPECT_TRUE(states_below(dir.file("top")) == before) << "the scan changed a file";
}

// Folders nested deeper than PATH_MAX, made and removed by calls relative
// to a folder's descriptor, since no call that takes the whole path
// reaches their end.
constexpr int DEEP_LEVELS = 17;
const std::string DEEP_NAME(250, 'd');

int open_folder_at(int at, const std::string& name) {
  const int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the folder " + name.substr(0, 20) + "...");
  return fd;
}

void write_file_at(int at, const std::string& name, const bytes& content) {
  const int fd = openat(at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const bool written = fd >= 0 && write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  if (fd >= 0) close(fd);
  if (!written) throw std::runtime_error("cannot write " + name.substr(0, 20) + "...");
}

// Everything below the folder of descriptor at, which it closes.
void remove_below(int at) {
  DIR* folder = fdopendir(at);
  if (folder == nullptr) {
    close(at);
    return;
  }
  std::vector<std::pair<std::string, bool>> names;
  while (const dirent* e = readdir(folder)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name, e->d_type == DT_DIR);
  }
  for (const auto& [name, is_folder] : names) {
    if (is_folder) remove_below(open_folder_at(dirfd(folder), name));
    unlinkat(dirfd(folder), name.c_str(), is_folder ? AT_REMOVEDIR : 0);
  }
  closedir(folder);
}

// deep/D/.../D (DEEP_LEVELS folders, D the long name), with these files
// in the folder at each level (0: deep itself).
struct deep_tree {
  std::string root;
  deep_tree(const std::string& path, const std::map<int, std::map<std::string, bytes>>& files) : root(path) {
    if (mkdir(root.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + root);
    int at = open_folder_at(AT_FDCWD, root);
    for (int level = 0;; ++level) {
      if (const auto here = files.find(level); here != files.end()) {
        for (const auto& [name, content] : here->second) write_file_at(at, name, content);
      }
      if (level == DEEP_LEVELS) break;
      if (mkdirat(at, DEEP_NAME.c_str(), 0755) != 0) throw std::runtime_error("cannot make a deep folder");
      const int next = open_folder_at(at, DEEP_NAME);
      close(at);
      at = next;
    }
    close(at);
  }
  ~deep_tree() {
    const int at = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (at >= 0) remove_below(at);
  }
  // The path of a level's folder, as the scan finds it from root's name.
  static std::string below(std::string path, int level) {
    for (int i = 0; i < level; ++i) path += "/" + DEEP_NAME;
    return path;
  }
};

// Below PATH_MAX every file is scanned; past it a file and a folder each
// get their line with the reason, in the table and in JSON. Any user can
// make such a tree.
TEST(ScanProgram, TreeDeeperThanPathMax) {
  TESSIK_LINUX_ONLY("nests folders past the PATH_MAX of Linux");
  temp_dir dir;
  const bytes good = frames(PLAIN, 3);
  // The file's and the folder's paths at the last level but one are too
  // long; the folder's file is never reached.
  const std::string long_file = std::string(100, 'x') + ".mp3";
  const int last = DEEP_LEVELS - 1;
  const deep_tree tree(
      dir.file("deep"),
      {{0, {{"a.mp3", good}}}, {last, {{"a.mp3", good}, {long_file, good}}}, {DEEP_LEVELS, {{"a.mp3", good}}}});
  const std::string first = "deep/a.mp3";
  const std::string reachable = deep_tree::below("deep", last) + "/a.mp3";
  const std::string too_long_folder = deep_tree::below("deep", DEEP_LEVELS);
  const std::string too_long_file = deep_tree::below("deep", last) + "/" + long_file;
  ASSERT_LT(reachable.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_GE(too_long_folder.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_GE(too_long_file.size(), static_cast<std::size_t>(PATH_MAX));

  const std::string too_long = "File open ERROR: File name too long";
  const process_result table = run_process(scan({"deep"}), dir.path());
  EXPECT_EQ(table.out, TABLE_HEADER + good_row(first) + good_row(reachable) + failure_row(too_long, too_long_folder) +
                           failure_row(too_long, too_long_file) + totals(4, 0, 0, 2));
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.status, 2);

  const process_result json = run_process(scan({"--json", "deep"}), dir.path());
  EXPECT_EQ(json.out, expected_json(first, good) + expected_json(reachable, good) +
                          failure_json(too_long_folder, -3, too_long) + failure_json(too_long_file, -3, too_long));
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.status, 2);
}

// The table, column by column, for a file of each kind of finding, and its
// totals.
TEST(ScanProgram, TableColumns) {
  temp_dir dir;
  const std::map<std::string, bytes> all = crafted_files();
  std::map<std::string, bytes> files;
  for (const char* name :
       {"plain.mp3", "mixed.mp3", "no_sync.mp3", "no_length.mp3", "cut_last_frame.mp3", "crc_torn_and_wrong.mp2",
        "crc_ok.mp3", "info_torn.mp3", "info_wrong.mpa", "music_wrong.mp3", "join_wrong.mp3"}) {
    files[name] = all.at(name);
  }
  files["lame_flags.mp3"] = read_file(fixture("lame_flags.mp3"));
  files["joined.mp3"] = read_file(fixture("joined_three_crc.mp3"));
  files["not_mpeg.mp3"] = ascii("no MPEG here");
  write_files(dir.file("t"), files);
  const process_result r = run_process(scan({"t"}), dir.path());
  const auto line = [](const std::string& columns, const std::string& name) {
    return columns + below("t", name) + "\n";
  };
  // clang-format off
  EXPECT_EQ(r.out, TABLE_HEADER +
    line("0 0 1 0      4 0:00 ok  -   -     -     -       ", "crc_ok.mp3") +
    line("0 mixed 1 0  6 0:00 2   -   -     -     -       ", "crc_torn_and_wrong.mp2") +
    line("0 0 1 0      4 0:00 -   -   -     -     cut     ", "cut_last_frame.mp3") +
    line("0 1 1 0     12 0:00 -   torn ok   -     -       ", "info_torn.mp3") +
    line("0 0 1 0     12 0:00 -   wrong ok  -     -       ", "info_wrong.mpa") +
    line("0 0 1 0     32 0:01 -   ok  ok    1 wrong -     ", "join_wrong.mp3") +
    line("0 0 1 0     48 0:01 ok  ok  ok    2     -       ", "joined.mp3") +
    line("0 1 0 1     44 0:02 -   ok  ok    -     -       ", "lame_flags.mp3") +
    line("0 mixed 1 0  5 0:00 -   -   -     -     -       ", "mixed.mp3") +
    line("0 0 1 0     12 0:00 -   ok  wrong -     -       ", "music_wrong.mp3") +
    line("0 0 1 0      3 0:00 -   -   -     -     no length ", "no_length.mp3") +
    line("0 0 1 0      3 0:00 -   -   -     -     no sync ", "no_sync.mp3") +
    line("This file is not MP3 format.                    ", "not_mpeg.mp3") +
    line("0 0 1 0     10 0:00 -   -   -     -     -       ", "plain.mp3") +
    totals(14, 9, 1, 0));
  // clang-format on
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// 0 without a finding, 1 with one or with a file that Tessik does not
// take, 2 for a file that cannot be read (before 1) and for a usage error;
// help and version.
TEST(ScanProgram, ExitStatuses) {
  temp_dir dir;
  write_files(dir.path(), {{"plain.mp3", frames(PLAIN, 3)},
                           {"joined.mp3", read_file(fixture("joined_three_crc.mp3"))},
                           {"join_wrong.mp3", join_wrong()},
                           {"mixed.mp3", frames({PLAIN, COPYRIGHT})},
                           {"-dash.mp3", frames(PLAIN, 2)},
                           {"text.mp3", ascii("text")}});
  struct run_case {
    std::vector<std::string> words;
    int status;
    std::string err;  // standard error; for a scan, standard output is checked elsewhere
  };
  const std::vector<run_case> cases = {
      {{"plain.mp3"}, 0, ""},
      {{"joined.mp3"}, 0, ""},  // a join alone is no finding
      {{"join_wrong.mp3", "plain.mp3"}, 1, ""},
      {{"--", "-dash.mp3"}, 0, ""},
      {{"mixed.mp3", "plain.mp3"}, 1, ""},
      {{"text.mp3"}, 1, ""},
      {{"missing.mp3"}, 2, ""},
      {{"mixed.mp3", "missing.mp3", "text.mp3"}, 2, ""},
      {{}, 2, USAGE},
      {{"--json"}, 2, USAGE},
      {{"--frob", "plain.mp3"}, 2, "tessik-scan: unknown option --frob\n" + USAGE},
      {{"-dash.mp3"}, 2, "tessik-scan: unknown option -dash.mp3\n" + USAGE},
      {{"--jobs", "0", "plain.mp3"}, 2, "tessik-scan: --jobs takes a whole number from 1: 0\n" + USAGE},
      {{"--jobs=x", "plain.mp3"}, 2, "tessik-scan: --jobs takes a whole number from 1: x\n" + USAGE},
      {{"--wait", "-1", "plain.mp3"}, 2, "tessik-scan: --wait takes a number of seconds: -1\n" + USAGE},
      {{"plain.mp3", "--wait"}, 2, "tessik-scan: --wait needs a value\n" + USAGE},
      {{"--jobs=2", "--wait=0.5", "--all", "plain.mp3"}, 0, ""},
  };
  for (const run_case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " " + w;
    SCOPED_TRACE("tessik-scan" + words);
    const process_result r = run_process(scan(c.words), dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (!c.err.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
  for (const std::string help : {"-h", "--help"}) {
    const process_result r = run_process(scan({help, "missing.mp3"}), dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, USAGE.size()), USAGE);
    EXPECT_NE(r.out.find("  --jobs N "), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  const process_result version = run_process(scan({"--version"}), dir.path());
  EXPECT_EQ(version.out, std::string("tessik-scan ") + TESSIK_PROJECT_VERSION + "\n");
  EXPECT_EQ(version.status, 0);
}

// The lines come in the files' order whatever the number of threads, even
// when the first files take the longest.
TEST(ScanProgram, OrderOfTheFilesWithSeveralJobs) {
  temp_dir dir;
  std::map<std::string, bytes> files;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.mp3", i);
    files[name] = frames(i % 3 == 0 ? PROTECTED : PLAIN, 2000 - 45 * i);
  }
  write_files(dir.file("many"), files);
  std::string expected;
  for (const auto& [name, content] : files) expected += expected_json(below("many", name), content);
  for (const char* jobs : {"1", "8", "40", "1000"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    const process_result r = run_process(scan({"--json", "--jobs", jobs, "many"}), dir.path());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 1);  // the protected frames' CRC words are filler: wrong
  }
}

// A program that holds a file locked for writing: the waiting line once,
// then the file is busy, and the scan goes on.
TEST(ScanProgram, BusyFileAfterTheWait) {
  temp_dir dir;
  const bytes good = frames(PLAIN, 3);
  write_files(dir.path(), {{"busy.mp3", good}, {"good.mp3", good}});
  const std::vector<std::string> words = {"--json", "--wait", "0.2", "busy.mp3", "good.mp3"};
  std::string expected =
      failure_json("busy.mp3", -3, "File open ERROR: Locked by another program") + expected_json("good.mp3", good);
  process_result r;
  if (windows_program()) {
    // The helper program (tests/windows/holder.cpp) holds the lock as
    // Windows programs take it while tessik-scan runs, and says so after.
    std::vector<std::string> argv = scan(words);
    const char* holder = std::getenv("TESSIK_TEST_HOLDER");
    argv.insert(argv.end() - static_cast<std::ptrdiff_t>(words.size() + 1),
                {holder ? holder : "tessik_holder.exe", "lock-exclusive", "busy.mp3"});
    r = run_process(argv, dir.path());
    expected += "ran under the lock\n";
  } else {
    const int held = open(dir.file("busy.mp3").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    r = running_process(scan(words), {.cwd = dir.path(), .environment = {}, .close_stdout = false})
            .wait(std::chrono::seconds(30));
    close(held);
  }
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "busy.mp3 : Waiting for another program to release the file\n");
  EXPECT_EQ(r.status, 2);
}

// Ctrl+C while a thread waits for a lock: the lines printed stay, nothing
// after them is printed, and the process ends by SIGINT.
TEST(ScanProgram, InterruptEndsBySigint) {
  TESSIK_LINUX_ONLY("holds the lock with flock and sends SIGINT");
  temp_dir dir;
  const bytes good = frames(PLAIN, 3);
  write_files(dir.file("m"), {{"a.mp3", good}, {"b.mp3", good}, {"c.mp3", good}});
  const int holder = open(dir.file("m/b.mp3").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  running_process run(scan({"--json", "--jobs", "1", "--wait", "60", "m"}),
                      {.cwd = dir.path(), .environment = {}, .close_stdout = false});
  ASSERT_TRUE(run.says_within("Waiting for another program", std::chrono::seconds(30)));
  kill(run.pid(), SIGINT);
  const process_result r = run.wait(std::chrono::seconds(30));
  close(holder);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, SIGINT);
  EXPECT_EQ(r.out, expected_json(below("m", "a.mp3"), good));
  EXPECT_EQ(r.err, below("m", "b.mp3") + " : Waiting for another program to release the file\n");
}

// A reader that goes away ends the run without a word: by SIGPIPE, or with
// status 2 where SIGPIPE is ignored.
TEST(ScanProgram, ClosedStandardOutputEndsQuietly) {
  TESSIK_LINUX_ONLY("runs a pipeline in sh");
  temp_dir dir;
  std::map<std::string, bytes> files;
  // More lines than a pipe holds, so that writes go on after the reader left.
  for (int i = 0; i < 3000; ++i) files["f" + std::to_string(10000 + i) + ".mp3"] = frames(PLAIN, 1);
  write_files(dir.file("many"), files);
  const std::vector<std::string> command = scan({"--jobs", "2", "many"});
  std::string quoted;
  for (const std::string& word : command) quoted += " '" + word + "'";
  for (const std::string& trap : {std::string(), std::string("trap '' PIPE; ")}) {
    SCOPED_TRACE(trap.empty() ? "SIGPIPE" : "SIGPIPE ignored");
    const process_result r =
        run_process({"sh", "-c", trap + "{" + quoted + "; echo \"status $?\" >&2; } | head -n 1"}, dir.path());
    EXPECT_EQ(r.out, TABLE_HEADER);
    EXPECT_EQ(r.err, trap.empty() ? "status " + std::to_string(128 + SIGPIPE) + "\n" : "status 2\n");
  }
}

// While standard error is a terminal, the progress line is drawn there and
// cleared at the end, and before each result line that shows beside it;
// standard output holds the results alone. Elsewhere, not a byte of it.
TEST(ScanProgram, ProgressOnlyOnATerminal) {
#if !defined(__linux__)
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  TESSIK_LINUX_ONLY("runs the program on a pseudo-terminal");
  temp_dir dir;
  std::map<std::string, bytes> files;
  for (int i = 0; i < 30; ++i) files["f" + std::to_string(10 + i) + ".mp3"] = long_frames_of(i);
  write_files(dir.file("m"), files);
  const process_result plain = run_process(scan({"m"}), dir.path());
  ASSERT_EQ(plain.err, "") << "no progress where standard error is not a terminal";
  ASSERT_EQ(plain.status, 0);

  const terminal_run apart = run_on_terminal(scan({"--jobs", "2", "m"}), dir.path(), false);
  EXPECT_EQ(apart.out, plain.out);
  EXPECT_EQ(apart.status, 0);
  EXPECT_NE(apart.terminal.find("\rScanned 0 of 30 files"), std::string::npos) << apart.terminal;
  EXPECT_NE(apart.terminal.find(" of 30 files, "), std::string::npos) << apart.terminal;
  EXPECT_EQ(screen_lines(apart.terminal), std::vector<std::string>{""}) << "the line is cleared at the end";

  // The pseudo-terminal turns each line feed into a carriage return and a
  // line feed.
  const terminal_run together = run_on_terminal(scan({"--jobs", "2", "m"}), dir.path(), true);
  std::vector<std::string> expected;
  for (std::size_t start = 0; start < plain.out.size();) {
    const std::size_t end = plain.out.find('\n', start);
    std::string line = plain.out.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    expected.push_back(line);
    start = end + 1;
  }
  expected.push_back("");
  EXPECT_EQ(screen_lines(together.terminal), expected) << together.terminal;
  EXPECT_NE(together.terminal.find("Scanned "), std::string::npos);
  EXPECT_EQ(together.status, 0);
#endif
}

}  // namespace
}  // namespace tessik::test
