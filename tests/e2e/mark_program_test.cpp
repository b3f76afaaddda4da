// SPDX-License-Identifier: MIT
// tessik-mark, the real binary on folders of fixtures and crafted files:
// the same bytes as tessik with the same options, its JSON lines against
// tessik's status and the library's change report, a dry run that writes
// nothing and says what the change then does, the table and its summary,
// the exit statuses, the order with several threads, the progress line on
// a terminal only, and Ctrl+C, once and twice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "api/api_support.hpp"
#include "support/files.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/process.hpp"
#include "support/reference.hpp"
#include "support/terminal.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"
#include "tessik/tessik.h"

namespace tessik::test {
namespace {

namespace fs = std::filesystem;

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};      // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, original
const header COPYRIGHT = {0xFF, 0xFB, 0x90, 0x6C};  // the same, copyrighted
const header PROTECTED = {0xFF, 0xFA, 0x90, 0x64};  // PLAIN with a CRC word
const header FREE_FORMAT = {0xFF, 0xFB, 0x00, 0x64};

const std::string USAGE =
    "Usage: tessik-mark [-p V] [-c V] [-o V] [-e V] [--dry-run] [--json] [--jobs N] [--wait SECONDS] [--all] [--] "
    "PATH...\n";
const std::string TABLE_HEADER = "FLAGS      FRAMES  HEADERS  SET RIGHT  END      PATH\n";
const std::string WAITING = " : Waiting for another program to release the file\n";

std::vector<std::string> mark(const std::vector<std::string>& words) { return tessik_mark_command(words); }

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void put_big_endian16(bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}

bytes with_frame_crcs(bytes stream) {
  for (const std::size_t at : reference::frame_offsets(stream, 0)) {
    const reference::byte_view frame = reference::frame_at(stream, at);
    if (!reference::fields_of(frame).crc_word) continue;
    const auto covered = reference::protected_bits(frame);
    if (covered) put_big_endian16(stream, at + 4, reference::frame_crc(frame, *covered));
  }
  return stream;
}

// Every fixture, and crafted files of each way a change can end.
std::map<std::string, bytes> every_file() {
  std::map<std::string, bytes> files;
  for (const auto& e : fs::directory_iterator(fixture(""))) {
    const std::string name = e.path().filename().string();
    if (name != "make_fixtures.sh") files[name] = read_file(e.path().string());
  }
  const std::size_t frame = *reference::frame_length(PLAIN);
  files["x_mixed.mp3"] = frames({PLAIN, COPYRIGHT, PLAIN, COPYRIGHT});
  files["x_no_sync.mp3"] = frames(PLAIN, 3) + bytes(300, 0x00) + frames(PLAIN, 2);
  files["x_no_length.mp3"] = frames(PLAIN, 2) + bytes(FREE_FORMAT.begin(), FREE_FORMAT.end()) + bytes(200, 0x55);
  files["x_first_no_length.mp3"] = bytes(FREE_FORMAT.begin(), FREE_FORMAT.end()) + bytes(400, 0x55);
  bytes torn = with_frame_crcs(frames(PROTECTED, 6));
  torn[2 * frame + 3] ^= 0x08;  // a flag changed, its CRC word not
  files["x_crc_torn.mp2"] = torn;
  const bytes stream = frames(PLAIN, 12);
  files["x_info.mp3"] = with_info_tag(stream, static_cast<std::uint32_t>(stream.size()));
  files["x_joined_info.mp3"] = files["x_info.mp3"] + files["x_info.mp3"];
  files["x_not_mpeg.mp3"] = ascii("no MPEG here, only words");
  files["x_pcm.wav"] = wave_header({.format_tag = 1, .fact = false, .data_size = 16}) + bytes(16, 0);
  files["x_wave_grown.wav"] = wave_header({.data_size = 100000}) + frames(PLAIN, 3);
  return files;
}

void write_files(const std::string& folder, const std::map<std::string, bytes>& files) {
  fs::create_directories(folder);
  for (const auto& [name, content] : files) write_file(folder + "/" + name, content);
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string failure_json(const std::string& path, int status, const std::string& error) {
  return "{\"path\":" + json_text(path) + ",\"status\":" + std::to_string(status) + ",\"error\":" + json_text(error) +
         "}\n";
}

struct counts {
  int code_before, code_after;
  std::uint64_t frames, headers, crcs, set_right, tags;
  bool no_sync;
  std::int64_t end_offset;
};

std::string change_json(const std::string& path, bool dry_run, const counts& c) {
  return "{\"path\":" + json_text(path) + ",\"status\":0,\"dry_run\":" + (dry_run ? "true" : "false") +
         ",\"code_before\":" + std::to_string(c.code_before) + ",\"code_after\":" + std::to_string(c.code_after) +
         ",\"frames\":" + std::to_string(c.frames) + ",\"headers_changed\":" + std::to_string(c.headers) +
         ",\"crcs_changed\":" + std::to_string(c.crcs) + ",\"crcs_set_right\":" + std::to_string(c.set_right) +
         ",\"tags_changed\":" + std::to_string(c.tags) + ",\"end\":\"" + (c.no_sync ? "no_sync" : "data_end") +
         "\",\"end_offset\":" + std::to_string(c.end_offset) + "}\n";
}

std::string summary_json(int files, int changed, int unchanged, int refused, int failed) {
  return "{\"summary\":{\"files\":" + std::to_string(files) + ",\"changed\":" + std::to_string(changed) +
         ",\"unchanged\":" + std::to_string(unchanged) + ",\"refused\":" + std::to_string(refused) +
         ",\"failed\":" + std::to_string(failed) + "}}\n";
}

// The flag code of a header word, the first byte in bits 0-7: private
// is bit 0 of byte 2; copyright, original and emphasis the low bits of
// byte 3.
int code_of(std::uint32_t word) {
  const unsigned b2 = (word >> 16) & 0xFF, b3 = word >> 24;
  return static_cast<int>(16 * (b2 & 1) + (b3 & 0x0F));
}

// The status a program gave, as the program returned it: -3, not 253.
int signed_status(int seen) { return seen > 127 ? seen - 256 : seen; }

// The library's change of the file, on the handle.
struct library_change {
  int status;
  tessik_change_report report;
};
library_change change_by_library(const std::string& path, const asked_flags& asked) {
  library_change c{};
  tessik_change_report_init(&c.report);
  tessik_file* f = nullptr;
  const tessik_open_options o = for_update();
  c.status = tessik_open(path.c_str(), &o, &f, nullptr);
  if (c.status < 0) return c;
  const tessik_edit e = edit(asked);
  c.status = tessik_file_change(f, &e, &c.report, nullptr);
  tessik_close(f);
  return c;
}

// Each file changed by tessik, by the library and by one run of
// tessik-mark over their folder, with each set of options: the same bytes
// all three; the line of each file is the status that tessik gave and the
// report that the library gave; a dry run before, on a folder of its own,
// said the same and wrote nothing.
TEST(MarkProgram, AsTessikAndTheChangeReportOnEveryFile) {
  const std::map<std::string, bytes> files = every_file();
  const std::vector<asked_flags> changes = {{L, 1, 0, L}, {1, L, L, 3}, {K, K, K, K}, {L, L, 1, L}};
  for (const asked_flags& asked : changes) {
    const std::vector<std::string> options = words_of(asked);
    std::string words;
    for (const std::string& w : options) words += " " + w;
    SCOPED_TRACE("tessik-mark" + words);
    temp_dir dir;
    for (const char* folder : {"tessik", "library", "mark", "dry"}) write_files(dir.file(folder), files);
    std::map<std::string, written_state> before;
    for (const auto& [name, content] : files) {
      set_an_hour_back(dir.file("dry/" + name));
      before[name] = written_state_of(dir.file("dry/" + name));
    }
    const process_result dry = run_process(mark(joined(options, {"--dry-run", "--json", "dry"})), dir.path());
    const process_result changed = run_process(mark(joined(options, {"--json", "--jobs", "3", "mark"})), dir.path());

    std::string expected, expected_dry;
    int changed_files = 0, unchanged = 0, refused = 0, failed = 0, status = 0;
    for (const auto& [name, content] : files) {
      SCOPED_TRACE(name);
      const process_result by_tessik = run_process(tessik_command(joined(options, {"tessik/" + name})), dir.path());
      const library_change by_library = change_by_library(dir.file("library/" + name), asked);
      const int tessik_status = signed_status(by_tessik.status);
      EXPECT_EQ(by_library.status, tessik_status);
      const bytes after = read_file(dir.file("tessik/" + name));
      EXPECT_TRUE(read_file(dir.file("mark/" + name)) == after) << "tessik-mark and tessik leave different bytes";
      EXPECT_TRUE(read_file(dir.file("library/" + name)) == after) << "the library and tessik leave different bytes";
      EXPECT_TRUE(read_file(dir.file("dry/" + name)) == content) << "the dry run changed the file";
      EXPECT_TRUE(written_state_of(dir.file("dry/" + name)) == before[name]) << "the dry run wrote the file";
      if (tessik_status < 0) {
        // tessik's own message: its one line on standard error, or the
        // failure line on standard output.
        std::string error = tessik_status == -9 ? "File rewrite failure." : by_tessik.err;
        if (!error.empty() && error.back() == '\n') error.pop_back();
        expected += failure_json("mark/" + name, tessik_status, error);
        expected_dry += failure_json("dry/" + name, tessik_status, error);
        const bool is_refused = tessik_status == -6 || tessik_status == -7 || tessik_status == -8;
        (is_refused ? refused : failed) += 1;
        status = std::max(status, is_refused ? 1 : 2);
        continue;
      }
      const tessik_change_report& r = by_library.report;
      const counts c{code_of(r.header_before),
                     tessik_status,
                     r.frames,
                     r.headers_changed,
                     r.crcs_changed,
                     r.crcs_set_right,
                     r.tags_changed,
                     r.end == TESSIK_CHANGE_NO_SYNC,
                     r.end_offset};
      EXPECT_EQ(r.flag_code, tessik_status);
      expected += change_json("mark/" + name, false, c);
      expected_dry += change_json("dry/" + name, true, c);
      (after == content ? unchanged : changed_files) += 1;
      if (c.no_sync) status = std::max(status, 1);
    }
    const std::string summary = summary_json(static_cast<int>(files.size()), changed_files, unchanged, refused, failed);
    EXPECT_EQ(changed.out, expected + summary);
    EXPECT_EQ(changed.err, "");
    EXPECT_EQ(changed.status, status);
    EXPECT_EQ(dry.out, expected_dry + summary);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.status, status);
  }
}

// The words that run a command as an unprivileged user where the test runs
// as root, whom permission bits do not stop; none otherwise.
std::vector<std::string> unprivileged_prefix() {
  if (geteuid() != 0) return {};
  return {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

std::string row(const std::string& columns, const std::string& path) {
  std::string line = columns;
  line.resize(48, ' ');
  return line + path + "\n";
}

// A folder of good files, refused ones, an unreadable one, a missing path
// and a file another program holds locked: the table, one line a file in
// the files' order, the summary, the waiting line once, and the status.
TEST(MarkProgram, TableSummaryAndStatusesOfAMixedFolder) {
  TESSIK_LINUX_ONLY("locks with flock, makes files unreadable to another user");
  temp_dir dir;
  const bytes good = frames(PLAIN, 3);
  const bytes copyrighted = frames(COPYRIGHT, 3);
  write_files(dir.file("m"),
              {{"a_good.mp3", good},
               {"b_already.mp3", copyrighted},
               {"c_locked.mp3", good},
               {"d_not_mpeg.mp3", ascii("words")},
               {"e_no_sync.mp3", good + bytes(100, 0) + good},
               {"f_unreadable.mp3", good},
               {"g_pcm.wav", wave_header({.format_tag = 1, .fact = false, .data_size = 16}) + bytes(16, 0)}});
  ASSERT_EQ(chmod(dir.file("m/f_unreadable.mp3").c_str(), 0), 0);
  std::vector<std::string> as_user;
  if (geteuid() == 0) {
    TESSIK_NEEDS_TOOLS({"setpriv", "util-linux"});
    as_user = unprivileged_prefix();
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    for (const auto& e : fs::directory_iterator(dir.file("m"))) {
      if (e.path().filename() != "f_unreadable.mp3") {
        ASSERT_EQ(chmod(e.path().c_str(), 0666), 0);
      }
    }
    ASSERT_EQ(chmod(dir.file("m").c_str(), 0777), 0);
  }
  const int held = open(dir.file("m/c_locked.mp3").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "--dry-run" : "the change");
    std::vector<std::string> words = {"-c", "1", "--wait", "0.2", "--jobs", "2", "m", "missing.mp3"};
    if (dry_run) words.insert(words.begin(), "--dry-run");
    const process_result r =
        running_process(joined(as_user, mark(words)), {.cwd = dir.path(), .environment = {}, .close_stdout = false})
            .wait();
    const std::string wrong = dry_run ? "would change" : "changed";
    EXPECT_EQ(r.out, TABLE_HEADER + row("4 -> 12         3        3          0  -", "m/a_good.mp3") +
                         row("12 -> 12        3        0          0  -", "m/b_already.mp3") +
                         row("File open ERROR: Locked by another program", "m/c_locked.mp3") +
                         row("This file is not MP3 format.", "m/d_not_mpeg.mp3") +
                         row("4 -> 12         3        3          0  no sync", "m/e_no_sync.mp3") +
                         row("File open ERROR: Permission denied", "m/f_unreadable.mp3") +
                         row("This file is Real PCM.", "m/g_pcm.wav") +
                         row("File open ERROR: No such file or directory", "missing.mp3") + "8 files: 2 " + wrong +
                         ", 1 already as asked, 2 refused, 3 failed\n");
    EXPECT_EQ(r.err, "m/c_locked.mp3" + WAITING);
    EXPECT_EQ(r.status, 2);
    // A path of 30 characters fits 80 columns beside the counts: the
    // columns take 48.
    for (std::size_t start = 0; start < r.out.size();) {
      const std::size_t end = r.out.find('\n', start);
      const std::string line = r.out.substr(start, end - start);
      const std::size_t path = line.rfind(' ') + 1;
      if (line.find(" files: ") == std::string::npos) {
        EXPECT_EQ(path, 48u) << line;
      }
      start = end + 1;
    }
    EXPECT_TRUE(read_file(dir.file("m/a_good.mp3")) == (dry_run ? good : copyrighted));
    EXPECT_TRUE(read_file(dir.file("m/c_locked.mp3")) == good);
  }
  close(held);

  // Without the failures, 1 for a refused file or one without sync, 0
  // when every file is changed or already as asked.
  struct status_case {
    std::vector<std::string> words;
    int status;
    std::string err;
  };
  const std::vector<status_case> cases = {
      {{"-c", "1", "m/a_good.mp3", "m/b_already.mp3"}, 0, ""},
      {{"--dry-run", "-o", "0", "m/a_good.mp3"}, 0, ""},
      {{"-c", "1", "m/a_good.mp3", "m/g_pcm.wav"}, 1, ""},
      {{"--dry-run", "-c", "1", "m/e_no_sync.mp3"}, 1, ""},
      {{}, 2, USAGE},
      {{"m"}, 2, "tessik-mark: give at least one of -p, -c, -o and -e\n" + USAGE},
      {{"-c", "1"}, 2, USAGE},
      {{"-c", "3", "m"}, 2, "tessik-mark: -c takes 0, 1 or 2: 3\n" + USAGE},
      {{"-e", "5", "m"}, 2, "tessik-mark: -e takes 0, 1, 2, 3 or 4: 5\n" + USAGE},
      {{"-p", "1", "-p", "0", "m"}, 2, "tessik-mark: -p is given twice\n" + USAGE},
      {{"m", "-o"}, 2, "tessik-mark: -o needs a value\n" + USAGE},
      {{"-c", "1", "--jobs", "0", "m"}, 2, "tessik-mark: --jobs takes a whole number from 1: 0\n" + USAGE},
      {{"-c", "1", "--frob", "m"}, 2, "tessik-mark: unknown option --frob\n" + USAGE},
  };
  for (const status_case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " " + w;
    SCOPED_TRACE("tessik-mark" + words);
    const process_result r = run_process(mark(c.words), dir.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (!c.err.empty()) {
      EXPECT_EQ(r.out, "");
    }
  }
  for (const std::string help : {"-h", "--help"}) {
    const process_result r = run_process(mark({help, "m"}), dir.path());
    EXPECT_EQ(r.out.substr(0, USAGE.size()), USAGE);
    EXPECT_EQ(r.status, 0);
  }
  const process_result version = run_process(mark({"--version"}), dir.path());
  EXPECT_EQ(version.out, std::string("tessik-mark ") + TESSIK_PROJECT_VERSION + "\n");
  EXPECT_EQ(version.status, 0);
}

// The lines come in the files' order whatever the number of threads, even
// when the first files take the longest.
TEST(MarkProgram, OrderOfTheFilesWithSeveralJobs) {
  temp_dir dir;
  std::map<std::string, bytes> files;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%02d.mp3", i);
    files[name] = frames(i % 3 == 0 ? COPYRIGHT : PLAIN, 2000 - 45 * i);
  }
  std::string expected;
  for (const char* jobs : {"1", "8", "40"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    write_files(dir.file("many"), files);
    const process_result r = run_process(mark({"--json", "-c", "1", "--jobs", jobs, "many"}), dir.path());
    if (expected.empty()) {
      for (const auto& [name, content] : files) {
        const bool already = content[3] == COPYRIGHT[3];
        const std::uint64_t n = content.size() / *reference::frame_length(PLAIN);
        expected += change_json(
            "many/" + name, false,
            {already ? 12 : 4, 12, n, already ? 0 : n, 0, 0, 0, false, static_cast<std::int64_t>(content.size())});
      }
      expected += summary_json(40, 26, 14, 0, 0);
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.status, 0);
  }
}

// While standard error is a terminal, the progress line is drawn there and
// cleared at the end; standard output holds the lines alone. Elsewhere,
// not a byte of it.
TEST(MarkProgram, ProgressOnlyOnATerminal) {
#if !defined(__linux__)
  GTEST_SKIP() << "needs a pseudo-terminal";
#else
  TESSIK_LINUX_ONLY("runs the program on a pseudo-terminal");
  temp_dir dir;
  std::map<std::string, bytes> files;
  for (int i = 0; i < 30; ++i) files["f" + std::to_string(10 + i) + ".mp3"] = frames(PLAIN, 3000 + i);
  write_files(dir.file("m"), files);
  const process_result plain = run_process(mark({"--dry-run", "-c", "1", "m"}), dir.path());
  ASSERT_EQ(plain.err, "") << "no progress where standard error is not a terminal";
  for (const bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "--dry-run" : "the change");
    std::vector<std::string> words = {"-c", "1", "--jobs", "2", "m"};
    if (dry_run) words.insert(words.begin(), "--dry-run");
    const terminal_run apart = run_on_terminal(mark(words), dir.path(), false);
    std::string expected = plain.out;
    if (!dry_run) expected.replace(expected.find("would change"), 12, "changed");
    EXPECT_EQ(apart.out, expected);
    EXPECT_EQ(apart.status, 0);
    const std::string word = dry_run ? "Scanned " : "Marked ";
    EXPECT_NE(apart.terminal.find("\r" + word + "0 of 30 files"), std::string::npos) << apart.terminal;
    EXPECT_EQ(screen_lines(apart.terminal), std::vector<std::string>{""}) << "the line is cleared at the end";
  }
#endif
}

// Ctrl+C while a file waits for another program's lock: no file after it
// is started, it goes on waiting and is changed once the lock goes, the
// lines and the summary are printed, and the process ends by SIGINT. A
// second Ctrl+C stops it: -9, counted as failed, the file as it was.
TEST(MarkProgram, CtrlCOnceFinishesTheFilesUnderWayTwiceStopsThem) {
  TESSIK_LINUX_ONLY("holds the lock with flock and sends SIGINT");
  const bytes good = frames(PLAIN, 3);
  const bytes copyrighted = frames(COPYRIGHT, 3);
  for (const int signals : {1, 2}) {
    SCOPED_TRACE(std::to_string(signals) + " signals");
    temp_dir dir;
    write_files(dir.file("m"), {{"a.mp3", good}, {"b.mp3", good}, {"c.mp3", good}});
    // Not handed to the program, whose copy would hold the lock on.
    const int holder = open(dir.file("m/b.mp3").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    running_process run(mark({"--json", "-c", "1", "--jobs", "1", "--wait", "60", "m"}),
                        {.cwd = dir.path(), .environment = {}, .close_stdout = false});
    ASSERT_TRUE(run.says_within("Waiting for another program", std::chrono::seconds(30)));
    kill(run.pid(), SIGINT);
    // Still waiting, whatever the time: the file is under way.
    EXPECT_FALSE(run.ended_within(std::chrono::milliseconds(300)));
    if (signals == 2) {
      // Apart from the first, which two signals sent at once would merge with.
      kill(run.pid(), SIGINT);
      EXPECT_TRUE(run.ended_within(std::chrono::seconds(10))) << "the second signal stops the wait";
    }
    close(holder);
    const process_result r = run.wait(std::chrono::seconds(30));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, SIGINT);
    const std::string a = change_json("m/a.mp3", false, {4, 12, 3, 3, 0, 0, 0, false, 1251});
    if (signals == 1) {
      EXPECT_EQ(r.out,
                a + change_json("m/b.mp3", false, {4, 12, 3, 3, 0, 0, 0, false, 1251}) + summary_json(2, 2, 0, 0, 0));
    } else {
      EXPECT_EQ(r.out, a + failure_json("m/b.mp3", -9, "Stopped: run again to finish") + summary_json(2, 1, 0, 0, 1));
    }
    EXPECT_EQ(r.err, "m/b.mp3" + WAITING);
    EXPECT_TRUE(read_file(dir.file("m/a.mp3")) == copyrighted);
    EXPECT_TRUE(read_file(dir.file("m/b.mp3")) == (signals == 1 ? copyrighted : good));
    EXPECT_TRUE(read_file(dir.file("m/c.mp3")) == good) << "a file was started after the signal";
  }
}

// A reader that goes away does not end the run by SIGPIPE with files
// under way: they are finished, no file is started after, and the status
// is 2, without a word. Every file is as it was or wholly changed.
TEST(MarkProgram, ClosedStandardOutputFinishesTheFilesUnderWay) {
  TESSIK_LINUX_ONLY("runs a pipeline in sh");
  temp_dir dir;
  std::map<std::string, bytes> files;
  // More lines than a pipe holds, so that writes go on after the reader left.
  for (int i = 0; i < 3000; ++i) files["f" + std::to_string(10000 + i) + ".mp3"] = frames(PLAIN, 2);
  write_files(dir.file("many"), files);
  std::string quoted;
  for (const std::string& word : mark({"-c", "1", "--jobs", "2", "many"})) quoted += " '" + word + "'";
  const process_result r =
      run_process({"sh", "-c", "{" + quoted + "; echo \"status $?\" >&2; } | head -n 1"}, dir.path());
  EXPECT_EQ(r.out, TABLE_HEADER);
  EXPECT_EQ(r.err, "status 2\n");
  const bytes changed = frames(COPYRIGHT, 2);
  std::size_t as_they_were = 0;
  for (const auto& [name, content] : files) {
    const bytes now = read_file(dir.file("many/" + name));
    EXPECT_TRUE(now == content || now == changed) << name << " is neither as it was nor changed";
    as_they_were += now == content;
  }
  EXPECT_GT(as_they_were, 0u) << "files were started after the reader went away";
}

// Two signals at moments spread over a run of two long protected files
// with Info tags, one thread each: every file is as it was, wholly
// changed, or stopped between two windows with -9, its frames whole, its
// first frame's header as it was and its tags in step; the same command
// again finishes it.
TEST(MarkProgram, ASecondSignalStopsTheFilesBetweenWindows) {
  TESSIK_LINUX_ONLY("sends POSIX signals");
  temp_dir dir;
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 32u << 20);
  const std::vector<std::string> names = {"a.mp3", "b.mp3"};
  const auto write_both = [&] {
    for (const std::string& name : names) write_file(dir.file(name), original);
  };
  const std::vector<std::string> argv = mark({"--json", "-c", "1", "--jobs", "2", "a.mp3", "b.mp3"});
  write_both();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(run_process(argv, dir.path()).status, 0);
  const auto run_time = std::chrono::steady_clock::now() - start;
  const bytes complete = read_file(dir.file("a.mp3"));
  ASSERT_TRUE(read_file(dir.file("b.mp3")) == complete);
  std::mt19937 random(20270104);
  int stopped = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    write_both();
    running_process run(argv, {.cwd = dir.path(), .environment = {}, .close_stdout = false});
    std::this_thread::sleep_for(run_time * (random() % 1000) / 1000);
    kill(run.pid(), SIGTERM);
    // Apart, or the two would be one pending signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    kill(run.pid(), SIGTERM);
    const process_result r = run.wait();
    EXPECT_TRUE(r.signal == SIGTERM || r.status == 0) << r.status << r.err;
    bool again = false;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const bytes after = read_file(dir.file(name));
      EXPECT_EQ(frames_whole(original, complete, after, 0), "");
      EXPECT_EQ(tags_in_step(original, after), "");
      const bool said_stopped = r.out.find(failure_json(name, -9, "Stopped: run again to finish")) != std::string::npos;
      if (after == complete) {
        EXPECT_FALSE(said_stopped);
      } else {
        EXPECT_EQ(first_frame_as_it_was(original, after, 0), "");
        // Not started (a line of its own only once it is), or stopped.
        EXPECT_TRUE(said_stopped || r.out.find("\"" + name + "\"") == std::string::npos) << r.out;
        stopped += said_stopped;
        again = true;
      }
    }
    if (again) {
      const process_result rerun = run_process(argv, dir.path());
      EXPECT_EQ(rerun.status, 0);
      for (const std::string& name : names) EXPECT_TRUE(read_file(dir.file(name)) == complete) << name;
    }
  }
  EXPECT_GT(stopped, 0) << "no second signal came while a walk went on";
}

}  // namespace
}  // namespace tessik::test
