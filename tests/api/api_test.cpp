// SPDX-License-Identifier: MIT
// The C API of libtessik, through the shared library as a C program links
// it, on real files: each call leaves the bytes that the program leaves for
// the same file and options, gives its status, and gives back as text what
// the program prints for a failure. The program's results come from the
// program's own front end, run in-process on the same bytes.
#include "tessik/tessik.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/capture_console.hpp"
#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"
#include "support/reference_scan.hpp"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

struct program_run {
  in_process_result printed;
  bytes after;
};

// The program on these bytes, with these words before the file name.
program_run run_program(const bytes& file, std::vector<std::string> words) {
  memory_file_system fs;
  fs.files["in.mp3"].bytes = file;
  words.push_back("in.mp3");
  program_run r{run_in_process(words, fs), {}};
  r.after = fs.files["in.mp3"].bytes;
  return r;
}

// The command line's words for a request.
std::vector<std::string> words_of(const tessik_change_request& r) {
  std::vector<std::string> words;
  const char* const options[] = {"-p", "-c", "-o", "-e"};
  const int asked[] = {r.private_bit, r.copyright, r.original, r.emphasis};
  for (int i = 0; i < 4; ++i) {
    if (asked[i] == TESSIK_LEAVE) continue;
    words.push_back(options[i]);
    words.push_back(std::to_string(asked[i] == TESSIK_KEEP ? (i == 3 ? 4 : 2) : asked[i]));
  }
  return words;
}

tessik_change_request request(int private_bit, int copyright, int original, int emphasis) {
  tessik_change_request r = tessik_change_request_none();
  r.private_bit = private_bit;
  r.copyright = copyright;
  r.original = original;
  r.emphasis = emphasis;
  return r;
}

constexpr int L = TESSIK_LEAVE, K = TESSIK_KEEP;

struct change_case {
  std::string name;
  bytes file;
  tessik_change_request request;
  std::string message;  // what the program prints for its failure; empty for none
};

TEST(CApi, ChangesLeaveWhatTheProgramLeaves) {
  const bytes cut = frames(PLAIN, 3) + bytes{0xFF, 0xFB, 0xF0, 0x64} + bytes(100, 0x55);
  const std::vector<change_case> cases = {
      {"lame_cbr.mp3, copyright", read_file(fixture("lame_cbr.mp3")), request(L, 1, L, L), ""},
      {"lame_vbr.mp3, all four", read_file(fixture("lame_vbr.mp3")), request(1, 1, 0, 3), ""},
      {"lame_crc.mp3, keep and set", read_file(fixture("lame_crc.mp3")), request(K, 1, L, 1), ""},
      {"lame_flags.mp3, keep all", read_file(fixture("lame_flags.mp3")), request(K, K, K, K), ""},
      {"id3v2_tagged.mp3", read_file(fixture("id3v2_tagged.mp3")), request(L, L, 0, L), ""},
      {"id3v1_trailing.mp3", read_file(fixture("id3v1_trailing.mp3")), request(L, 1, L, 2), ""},
      {"ffmpeg_wave_fact.wav", read_file(fixture("ffmpeg_wave_fact.wav")), request(1, L, L, L), ""},
      {"twolame_layer2.mp2", read_file(fixture("twolame_layer2.mp2")), request(L, 1, L, 1), ""},
      {"cut_ape_id3v1.mp3", read_file(fixture("cut_ape_id3v1.mp3")), request(1, 1, 1, 1), ""},
      {"RMP3", rmp3_header(3 * 417) + frames(PLAIN, 3), request(L, 1, L, L), ""},
      {"a later frame without a length", cut, request(L, L, 0, L), FAILURE},
      {"a first frame without a length", bytes{0xFF, 0xFB, 0x00, 0x64} + bytes(500, 0), request(L, 1, L, L), ""},
      {"not MPEG", bytes(500, 0x11), request(L, 1, L, L), NOT_MP3},
      {"PCM", wave_header({.format_tag = 1}) + frames(PLAIN, 2), request(L, 1, L, L), REAL_PCM},
      {"another RIFF form", ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0), request(L, 1, L, L),
       UNKNOWN_RIFF},
      {"WAVE with a LIST chunk", read_file(fixture("ffmpeg_wave_list.wav")), request(L, 1, L, L), UNKNOWN_WAVE_CHUNK},
  };
  temp_dir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run program = run_program(c.file, words_of(c.request));
    const std::string path = dir.file("in.mp3");
    write_file(path, c.file);
    tessik_change_result result{};
    tessik_error error{};
    const int status = tessik_change(path.c_str(), &c.request, &result, &error);
    EXPECT_EQ(status, program.printed.status);
    EXPECT_TRUE(read_file(path) == program.after) << "the bytes differ from the program's";
    EXPECT_EQ(error.status, status < 0 ? status : 0);
    EXPECT_EQ(std::string(error.message), c.message);
    if (status >= 0) {
      EXPECT_EQ(result.end, TESSIK_WALK_COMPLETE);
      EXPECT_EQ(result.flag_code, status);
      EXPECT_EQ(16 * result.after.private_bit + 8 * result.after.copyright + 4 * result.after.original +
                    result.after.emphasis,
                status);
      EXPECT_EQ(program.printed.out.substr(program.printed.out.size() - SUCCESS.size()), SUCCESS);
    } else {
      // The program printed the same lines at the end of what it printed.
      const std::string printed = program.printed.out + program.printed.err;
      EXPECT_NE(printed.find(c.message), std::string::npos);
    }
  }
}

#if !defined(_WIN32)
// The library walks by copying: it takes no signal of its caller's process,
// SIGBUS included, not even for the length of a call.
TEST(CApi, TheCallersSignalsStayTheCallers) {
  static std::atomic<int> caught{0};
  struct sigaction mine {};
  mine.sa_handler = [](int) { caught = 1; };
  sigemptyset(&mine.sa_mask);
  struct sigaction earlier {};
  ASSERT_EQ(sigaction(SIGBUS, &mine, &earlier), 0);
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, read_file(fixture("lame_crc.mp3")));
  const tessik_change_request copyright = request(L, 1, L, L);
  tessik_change_result result{};
  EXPECT_EQ(tessik_change(path.c_str(), &copyright, &result, nullptr), 12);
  struct sigaction now {};
  sigaction(SIGBUS, nullptr, &now);
  EXPECT_EQ(now.sa_handler, mine.sa_handler);
  raise(SIGBUS);
  EXPECT_EQ(caught, 1);
  sigaction(SIGBUS, &earlier, nullptr);
}
#endif

// Every file made by the real encoders, taggers and muxers of tests/data,
// under every shape of request: the same bytes and status as the program.
TEST(CApi, EveryFixtureUnderEveryShapeOfRequest) {
  const tessik_change_request shapes[] = {request(L, 1, L, L), request(1, 0, 0, 3), request(K, K, K, K),
                                          request(L, L, 1, K), request(0, L, L, 2)};
  temp_dir dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".sh")) continue;
    ++files;
    const bytes file = read_file(entry.path().string());
    for (const tessik_change_request& shape : shapes) {
      SCOPED_TRACE(name + " with " + std::to_string(words_of(shape).size() / 2) + " options");
      const program_run program = run_program(file, words_of(shape));
      const std::string path = dir.file("in.mp3");
      write_file(path, file);
      tessik_error error{};
      EXPECT_EQ(tessik_change(path.c_str(), &shape, nullptr, &error), program.printed.status);
      EXPECT_TRUE(read_file(path) == program.after);
      EXPECT_NE((program.printed.out + program.printed.err).find(error.message), std::string::npos);
    }
    tessik_info info{};
    EXPECT_EQ(tessik_show(entry.path().string().c_str(), &info, nullptr), run_program(file, {}).printed.status);
  }
  EXPECT_GE(files, 20);
}

TEST(CApi, TheEndsOfAWalkThatFails) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  tessik_change_result result{};
  tessik_error error{};
  write_file(path, frames(PLAIN, 3) + bytes{0xFF, 0xFB, 0xF0, 0x64} + bytes(100, 0x55));
  const tessik_change_request copy = request(L, L, 0, L);
  EXPECT_EQ(tessik_change(path.c_str(), &copy, &result, &error), TESSIK_REWRITE_FAILURE);
  EXPECT_EQ(result.end, TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH);
  write_file(path, bytes{0xFF, 0xFB, 0x00, 0x64} + bytes(500, 0));
  EXPECT_EQ(tessik_change(path.c_str(), &copy, &result, &error), TESSIK_REWRITE_FAILURE);
  EXPECT_EQ(result.end, TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH);
  EXPECT_STREQ(error.message, "");
}

TEST(CApi, ShowGivesTheFirstFrameAndWhatStandsBeforeIt) {
  struct show_case {
    const char* file;
    tessik_container container;
    int fact_chunk;
    std::int64_t id3v2_size;
    std::int64_t first_frame;
  };
  const show_case cases[] = {
      {"lame_cbr.mp3", TESSIK_BARE, 0, 0, 0},
      {"id3v2_tagged.mp3", TESSIK_BARE, 0, 1548, 1548},
      {"ffmpeg_wave_fact.wav", TESSIK_RIFF_WAVE, 1, 0, 70},
      {"lame_flags.mp3", TESSIK_BARE, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const bytes file = read_file(fixture(c.file));
    const program_run program = run_program(file, {});
    tessik_info info{};
    tessik_error error{};
    const int status = tessik_show(fixture(c.file).c_str(), &info, &error);
    EXPECT_EQ(status, program.printed.status);
    EXPECT_EQ(info.flag_code, status);
    EXPECT_EQ(info.container, c.container);
    EXPECT_EQ(info.fact_chunk, c.fact_chunk);
    EXPECT_EQ(info.id3v2_size, c.id3v2_size);
    EXPECT_EQ(info.first_frame, c.first_frame);
    const auto at = static_cast<std::size_t>(c.first_frame);
    EXPECT_EQ(info.header, static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                                      static_cast<std::uint32_t>(file[at + 3]) << 24));
    const reference::header_fields f = reference::fields_of(reference::frame_at(file, at));
    EXPECT_EQ(info.flags.private_bit, f.private_bit);
    EXPECT_EQ(info.flags.copyright, f.copyright);
    EXPECT_EQ(info.flags.original, f.original);
    EXPECT_EQ(info.flags.emphasis, f.emphasis);
    EXPECT_EQ(error.status, 0);
  }
}

TEST(CApi, FailuresGiveTheProgramsStatusAndLines) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("folder.mp3"));
  const std::string missing = dir.file("missing.mp3");
  struct failure_case {
    std::string path;
    int status;
    std::string message;
  };
  const failure_case cases[] = {
      {missing, TESSIK_CANNOT_READ, open_error(missing, "No such file or directory")},
      {dir.file("folder.mp3"), TESSIK_CANNOT_READ, open_error(dir.file("folder.mp3"), "Is a directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    tessik_info info{};
    tessik_error error{};
    EXPECT_EQ(tessik_show(c.path.c_str(), &info, &error), c.status);
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(std::string(error.message), c.message);
    const tessik_change_request r = request(L, 1, L, L);
    EXPECT_EQ(tessik_change(c.path.c_str(), &r, nullptr, &error), c.status);
    EXPECT_EQ(std::string(error.message), c.message);
  }
  // Requests that the command line cannot give: no field, a value out of
  // range, a field's keep number given as a value.
  write_file(dir.file("in.mp3"), frames(PLAIN, 2));
  for (const tessik_change_request& r :
       {request(L, L, L, L), request(3, L, L, L), request(L, L, L, 4), request(L, 2, L, L), request(L, L, -5, L)}) {
    tessik_error error{};
    EXPECT_EQ(tessik_change(dir.file("in.mp3").c_str(), &r, nullptr, &error), TESSIK_USAGE);
    EXPECT_EQ(std::string(error.message), USAGE);
  }
  EXPECT_TRUE(read_file(dir.file("in.mp3")) == frames(PLAIN, 2));
  // A null name or request, and null results, are no crash.
  EXPECT_EQ(tessik_show(nullptr, nullptr, nullptr), TESSIK_CANNOT_READ);
  EXPECT_EQ(tessik_change(dir.file("in.mp3").c_str(), nullptr, nullptr, nullptr), TESSIK_USAGE);
  const tessik_change_request r = request(L, 1, L, L);
  EXPECT_EQ(tessik_change(dir.file("in.mp3").c_str(), &r, nullptr, nullptr), 12);
}

// Asked to stop, a change stops between two blocks with every frame whole,
// the first frame's header unwritten and its Info tag in step with the
// headers written; the same call again finishes it, music CRC and all.
TEST(CApi, AChangeAskedToStop) {
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 2u << 20);
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, original);
  const tessik_change_request plain = request(L, 1, L, 1);
  ASSERT_EQ(tessik_change(path.c_str(), &plain, nullptr, nullptr), 13);
  const bytes complete = read_file(path);

  write_file(path, original);
  int asked = 0;
  tessik_change_request stopping = plain;
  stopping.context = &asked;
  stopping.should_stop = [](void* context) { return ++*static_cast<int*>(context) > 5 ? 1 : 0; };
  tessik_change_result result{};
  tessik_error error{};
  EXPECT_EQ(tessik_change(path.c_str(), &stopping, &result, &error), TESSIK_INTERRUPTED);
  EXPECT_EQ(result.end, TESSIK_WALK_INTERRUPTED);
  EXPECT_EQ(asked, 6);
  const bytes stopped = read_file(path);
  EXPECT_FALSE(stopped == complete);
  EXPECT_FALSE(stopped == original);
  EXPECT_EQ(first_frame_as_it_was(original, stopped, 0), "");
  EXPECT_TRUE(reference::info_tag_verifies(stopped, 0)) << "the tag is not in step with the headers written";
  EXPECT_EQ(tessik_change(path.c_str(), &plain, nullptr, nullptr), 13);
  EXPECT_TRUE(read_file(path) == complete);
}

#if !defined(_WIN32)
// A change that waits for another program's lock is asked too, and stops
// there with nothing written.
TEST(CApi, AChangeAskedToStopWhileItWaitsForALock) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  const int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int asked = 0;
  tessik_change_request r = request(L, 1, L, L);
  r.context = &asked;
  r.should_stop = [](void* context) { return ++*static_cast<int*>(context) > 3 ? 1 : 0; };
  tessik_change_result result{};
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), TESSIK_INTERRUPTED);
  EXPECT_EQ(result.end, TESSIK_WALK_NOT_STARTED);
  EXPECT_EQ(asked, 4);
  EXPECT_TRUE(read_file(path) == frames(PLAIN, 3));
  close(holder);
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), TESSIK_INTERRUPTED) << "asked again in the walk";
  r.should_stop = nullptr;
  EXPECT_EQ(tessik_change(path.c_str(), &r, &result, nullptr), 12);
}
#endif

// Calls on different files at once, from different threads.
TEST(CApi, TwoThreadsChangeTwoFiles) {
  const bytes original = long_stream(read_file(fixture("lame_vbr.mp3")), 4u << 20);
  temp_dir dir;
  const program_run expected = run_program(original, {"-c", "1", "-o", "0"});
  for (int round = 0; round < 3; ++round) {
    write_file(dir.file("a.mp3"), original);
    write_file(dir.file("b.mp3"), original);
    std::atomic<int> statuses[2] = {0, 0};
    const tessik_change_request r = request(L, 1, 0, L);
    std::thread a([&] { statuses[0] = tessik_change(dir.file("a.mp3").c_str(), &r, nullptr, nullptr); });
    std::thread b([&] { statuses[1] = tessik_change(dir.file("b.mp3").c_str(), &r, nullptr, nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(statuses[0], expected.printed.status);
    EXPECT_EQ(statuses[1], expected.printed.status);
    EXPECT_TRUE(read_file(dir.file("a.mp3")) == expected.after);
    EXPECT_TRUE(read_file(dir.file("b.mp3")) == expected.after);
  }
}

std::filesystem::path from_utf8(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Names are UTF-8 on every system.
TEST(CApi, NamesInOtherScripts) {
  temp_dir dir;
  const std::string folder = dir.file("\xd0\xbc\xd1\x83\xd0\xb7\xd1\x8b\xd0\xba\xd0\xb0");  // музыка
  std::filesystem::create_directory(from_utf8(folder));
  const std::string path = folder + "/\xe9\x9f\xb3\xe6\xa5\xbd \xc3\xa9t\xc3\xa9.mp3";  // 音楽 été
  const bytes plain = frames(PLAIN, 3);
  {
    std::ofstream out(from_utf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
  }
  tessik_info info{};
  EXPECT_EQ(tessik_show(path.c_str(), &info, nullptr), 4);
  const tessik_change_request r = request(L, 1, L, L);
  EXPECT_EQ(tessik_change(path.c_str(), &r, nullptr, nullptr), 12);
  std::ifstream in(from_utf8(path), std::ios::binary);
  const bytes after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(after == frames({0xFF, 0xFB, 0x90, 0x6C}, 3));
  tessik_error error{};
  const std::string missing = folder + "/\xe3\x81\xaa\xe3\x81\x97.mp3";
  EXPECT_EQ(tessik_show(missing.c_str(), nullptr, &error), TESSIK_CANNOT_READ);
  EXPECT_EQ(std::string(error.message), open_error(missing, "No such file or directory"));
}

tessik_scan_result scan_result() {
  tessik_scan_result r;
  tessik_scan_result_init(&r);
  return r;
}

// The scan of every fixture, and of a few crafted files, against the
// tests' own plain walk; the first frame and what stands before it as
// tessik_show gives them.
TEST(CApi, ScanGivesWhatAPlainWalkFinds) {
  std::vector<std::pair<std::string, bytes>> files = {
      {"a break in the chain", frames(PLAIN, 3) + bytes(10, 0) + frames(PLAIN, 2)},
      {"mixed flags", frames({PLAIN, {0xFF, 0xFB, 0x91, 0x6D}, PLAIN})},
      {"a cut last frame, in RMP3", rmp3_header(3 * 417 + 50) + frames(PLAIN, 3) + partial_frame(PLAIN, 50)},
  };
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    if (entry.path().extension() != ".sh")
      files.emplace_back(entry.path().filename().string(), read_file(entry.path().string()));
  }
  temp_dir dir;
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    const std::string path = dir.file("in.mp3");
    write_file(path, file);
    tessik_scan_result r = scan_result();
    tessik_error error{};
    const int status = tessik_scan(path.c_str(), &r, nullptr, &error);
    EXPECT_EQ(r.size, sizeof r);
    const auto span = reference::data_span_of(file);
    if (!span) {
      EXPECT_LT(status, 0);
      EXPECT_EQ(r.first_frame, -1);
      continue;
    }
    ASSERT_EQ(status, 0) << error.message;
    EXPECT_EQ(error.status, 0);
    tessik_info info{};
    EXPECT_GE(tessik_show(path.c_str(), &info, nullptr), 0);
    EXPECT_EQ(r.container, info.container);
    EXPECT_EQ(r.fact_chunk, info.fact_chunk);
    EXPECT_EQ(r.id3v2_size, info.id3v2_size);
    EXPECT_EQ(r.first_frame, info.first_frame);
    EXPECT_EQ(r.header, info.header);
    EXPECT_EQ(r.flag_code, info.flag_code);

    const reference::scan_counts c = reference::scan(file, span->first, span->end);
    EXPECT_EQ(r.data_end, static_cast<std::int64_t>(c.data_end));
    EXPECT_EQ(r.frames, c.frames);
    EXPECT_EQ(r.end, static_cast<int>(c.end));
    EXPECT_EQ(r.end_offset, static_cast<std::int64_t>(c.end_offset));
    EXPECT_EQ(r.last_frame_cut, c.last_frame_cut);
    EXPECT_TRUE(std::equal(c.private_bit.begin(), c.private_bit.end(), r.private_bit));
    EXPECT_TRUE(std::equal(c.copyright.begin(), c.copyright.end(), r.copyright));
    EXPECT_TRUE(std::equal(c.original.begin(), c.original.end(), r.original));
    EXPECT_TRUE(std::equal(c.emphasis.begin(), c.emphasis.end(), r.emphasis));
    EXPECT_EQ(r.first_differing, c.first_differing ? static_cast<std::int64_t>(*c.first_differing) : -1);
    EXPECT_EQ(r.crc_frames, c.crc_frames);
    EXPECT_EQ(r.crc_ok, c.crc_ok);
    EXPECT_EQ(r.crc_torn, c.crc_torn);
    EXPECT_EQ(r.crc_wrong, c.crc_wrong);
    EXPECT_EQ(r.crc_unchecked, c.crc_unchecked);
    EXPECT_EQ(r.info_tag, static_cast<int>(c.info_tag));
    EXPECT_EQ(r.music_crc, static_cast<int>(c.music_crc));
    EXPECT_EQ(r.samples, c.samples);
    EXPECT_NEAR(r.seconds, c.seconds, 1e-9 * (1 + c.seconds));
    EXPECT_EQ(r.bitrate_min, c.bitrate_min);
    EXPECT_EQ(r.bitrate_max, c.bitrate_max);
    EXPECT_TRUE(read_file(path) == file);
  }
  static_assert(static_cast<int>(reference::chain_end::no_sync) == TESSIK_CHAIN_NO_SYNC &&
                static_cast<int>(reference::chain_end::no_length) == TESSIK_CHAIN_NO_LENGTH &&
                static_cast<int>(reference::check::torn) == TESSIK_CHECK_TORN &&
                static_cast<int>(reference::check::wrong) == TESSIK_CHECK_WRONG);
}

// A program built with an older header passes a smaller struct: the
// library fills only that much of it, and reads only that much of the
// options. A newer one's larger struct learns how much was filled.
TEST(CApi, ScanStructsOfOtherSizes) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  constexpr std::size_t older = offsetof(tessik_scan_result, crc_frames);
  union {
    tessik_scan_result r;
    unsigned char bytes[sizeof(tessik_scan_result) + 64];
  } given;
  std::memset(given.bytes, 0xAB, sizeof given.bytes);
  given.r.size = older;
  tessik_scan_options options;
  std::memset(&options, 0xCD, sizeof options);  // what an older program's struct does not hold
  options.size = offsetof(tessik_scan_options, should_stop);
  options.wait_ms = -1;
  ASSERT_EQ(tessik_scan(path.c_str(), &given.r, &options, nullptr), 0);
  EXPECT_EQ(given.r.size, older);
  EXPECT_EQ(given.r.frames, 3u);
  EXPECT_EQ(given.r.first_differing, -1);
  EXPECT_TRUE(std::all_of(given.bytes + older, given.bytes + sizeof given.bytes, [](unsigned char b) {
    return b == 0xAB;
  })) << "filled past the size given";

  given.r.size = sizeof given.bytes;
  ASSERT_EQ(tessik_scan(path.c_str(), &given.r, nullptr, nullptr), 0);
  EXPECT_EQ(given.r.size, sizeof(tessik_scan_result));
  EXPECT_EQ(given.r.crc_frames, 0u);
  EXPECT_EQ(given.r.samples, 3u * 1152);

  tessik_error error{};
  given.r.size = 3;
  EXPECT_EQ(tessik_scan(path.c_str(), &given.r, nullptr, &error), TESSIK_USAGE);
  EXPECT_EQ(error.status, TESSIK_USAGE);
  EXPECT_EQ(tessik_scan(path.c_str(), nullptr, nullptr, nullptr), 0);
}

// A failure gives the program's status and one line of the library's own.
TEST(CApi, ScanFailuresAreOneLineEach) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("folder.mp3"));
  write_file(dir.file("pcm.wav"), wave_header({.format_tag = 1}) + frames(PLAIN, 2));
  write_file(dir.file("avi.wav"), ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0));
  write_file(dir.file("none.mp3"), bytes(500, 0x11));
  struct failure_case {
    std::string path;
    int status;
    std::string message;
  };
  const failure_case cases[] = {
      {dir.file("missing.mp3"), TESSIK_CANNOT_READ, scan_open_error("No such file or directory")},
      {dir.file("folder.mp3"), TESSIK_CANNOT_READ, scan_open_error("Is a directory")},
      {dir.file("pcm.wav"), TESSIK_REAL_PCM, SCAN_REAL_PCM},
      {dir.file("avi.wav"), TESSIK_UNKNOWN_RIFF, SCAN_UNKNOWN_RIFF},
      {fixture("ffmpeg_wave_list.wav"), TESSIK_UNKNOWN_RIFF, SCAN_UNKNOWN_WAVE_CHUNK},
      {dir.file("none.mp3"), TESSIK_NOT_MPEG, SCAN_NOT_MPEG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    tessik_scan_result r = scan_result();
    tessik_error error{};
    EXPECT_EQ(tessik_scan(c.path.c_str(), &r, nullptr, &error), c.status);
    EXPECT_EQ(error.status, c.status);
    EXPECT_EQ(std::string(error.message), c.message);
    EXPECT_EQ(r.frames, 0u);
  }
  EXPECT_EQ(tessik_scan(nullptr, nullptr, nullptr, nullptr), TESSIK_CANNOT_READ);
}

// Progress between blocks up to all of it, and a stop request asked there.
TEST(CApi, ScanProgressAndStop) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 2u << 20);
  write_file(path, original);
  struct seen {
    std::uint64_t calls = 0, done = 0, total = 0;
    bool backwards = false;
    int asked = 0;
  } s;
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.context = &s;
  options.progress = [](std::uint64_t done, std::uint64_t total, void* context) {
    auto& s = *static_cast<seen*>(context);
    s.backwards = s.backwards || done < s.done;
    ++s.calls;
    s.done = done;
    s.total = total;
  };
  tessik_scan_result r = scan_result();
  ASSERT_EQ(tessik_scan(path.c_str(), &r, &options, nullptr), 0);
  EXPECT_GT(s.calls, 10u);
  EXPECT_FALSE(s.backwards);
  EXPECT_EQ(s.done, original.size());
  EXPECT_EQ(s.total, original.size());
  EXPECT_EQ(r.music_crc, TESSIK_CHECK_OK);

  options.progress = nullptr;
  options.should_stop = [](void* context) { return ++static_cast<seen*>(context)->asked > 2 ? 1 : 0; };
  tessik_error error{};
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), TESSIK_INTERRUPTED);
  EXPECT_EQ(std::string(error.message), SCAN_STOPPED);
  EXPECT_EQ(s.asked, 3);
  EXPECT_EQ(r.frames, 0u);
}

#if !defined(_WIN32)
// Another program's write lock: waited for as long as asked, then busy.
TEST(CApi, ScanWaitsForAWriteLockAsLongAsAsked) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  const int holder = open(path.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.wait_ms = 50;
  tessik_error error{};
  EXPECT_EQ(tessik_scan(path.c_str(), nullptr, &options, &error), TESSIK_CANNOT_READ);
  EXPECT_EQ(std::string(error.message), SCAN_BUSY);
  close(holder);
  tessik_scan_result r = scan_result();
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), 0);
  EXPECT_EQ(r.frames, 3u);
  // A wait longer than the clock holds is one without end: it still waits
  // when the holder lets go.
  const int again = open(path.c_str(), O_RDONLY);
  ASSERT_GE(again, 0);
  ASSERT_EQ(flock(again, LOCK_EX), 0);
  std::thread letting_go([again] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    close(again);
  });
  options.wait_ms = 10000000000000;  // 1e13 ms
  r = scan_result();
  EXPECT_EQ(tessik_scan(path.c_str(), &r, &options, &error), 0) << error.message;
  letting_go.join();
  EXPECT_EQ(r.frames, 3u);
}
#endif

TEST(CApi, Version) {
  EXPECT_STREQ(tessik_version(), TESSIK_VERSION_STRING);
  EXPECT_STREQ(tessik_version(), TESSIK_PROJECT_VERSION);
}

}  // namespace
}  // namespace tessik::test
