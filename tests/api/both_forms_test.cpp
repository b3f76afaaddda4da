// SPDX-License-Identifier: MIT
// What the one-call wrappers (tessik_show, tessik_change, tessik_scan) and
// the handle calls (tessik_open, tessik_file_*, tessik_close) both promise,
// as one table run over each: the program's status and bytes for the same
// file and options, the first frame, the scan, a stop part-way and the
// sizes of older callers; and each form's own words for a failure.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "api/api_support.hpp"
#include "support/expected_texts.hpp"
#include "support/files.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"
#include "support/reference_scan.hpp"
#include "tessik/tessik.h"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

enum class form { one_call, handle };

// What tessik_show or tessik_file_info gives.
struct first_frame_seen {
  int status = 0;
  std::uint32_t header = 0;
  asked_flags flags{};
  int flag_code = 0;
  int container = 0;
  int fact_chunk = 0;
  std::int64_t id3v2_size = 0;
  std::int64_t first_frame = 0;
  std::string message;
};

// What tessik_change or tessik_file_change gives.
struct change_seen {
  int status = 0;
  asked_flags after{};  // the first frame's flags as the change leaves them
  int flag_code = 0;
  int end = 0;  // a tessik_walk_end of the one-call form, a tessik_change_end of the handle's
  std::string message;
  int kind = TESSIK_KIND_NONE;          // the handle's
  int system_error = 0;                 // the handle's
  std::vector<std::uint64_t> progress;  // the handle's: each report of the data done
  std::uint64_t total = 0;
};

// A stop request that says yes at its n-th question.
struct stop_at {
  int n;
  int asked = 0;
  static int ask(void* context) {
    auto* s = static_cast<stop_at*>(context);
    return ++s->asked >= s->n ? 1 : 0;
  }
};

// One file as a form sees it: the one-call form opens it for each call, the
// handle form once, for update or read-only, for every call until close.
class api_file {
 public:
  api_file(form f, const std::string& path, bool update = true) : form_(f), path_(path) {
    tessik_file_error_init(&open_error_);
    if (f == form::handle) {
      const tessik_open_options o = for_update(update);
      open_status_ = tessik_open(path.c_str(), &o, &file_, &open_error_);
      if (open_status_ != 0) {
        EXPECT_EQ(file_, nullptr);
      }
    }
  }
  api_file(const api_file&) = delete;
  api_file& operator=(const api_file&) = delete;
  ~api_file() { close(); }

  int close() {
    const int status = tessik_close(file_);  // NULL is no handle
    file_ = nullptr;
    return status;
  }

  first_frame_seen show() {
    first_frame_seen s;
    if (form_ == form::one_call) {
      tessik_info info{};
      tessik_error error{};
      s.status = tessik_show(path_.c_str(), &info, &error);
      s.message = error.message;
      s.header = info.header;
      s.flags = {info.flags.private_bit, info.flags.copyright, info.flags.original, info.flags.emphasis};
      s.flag_code = info.flag_code;
      s.container = info.container;
      s.fact_chunk = info.fact_chunk;
      s.id3v2_size = info.id3v2_size;
      s.first_frame = info.first_frame;
      return s;
    }
    if (open_status_ != 0) return {.status = open_status_, .message = open_error_.message};
    tessik_first_frame info;
    tessik_first_frame_init(&info);
    s.status = tessik_file_info(file_, &info);
    s.message = last_error(file_).message;
    s.header = info.header;
    s.flags = {info.private_bit, info.copyright, info.original, info.emphasis};
    s.flag_code = info.flag_code;
    s.container = info.container;
    s.fact_chunk = info.fact_chunk;
    s.id3v2_size = info.id3v2_size;
    s.first_frame = info.first_frame;
    return s;
  }

  change_seen change(const asked_flags& asked, stop_at* stop = nullptr) {
    change_seen s;
    if (form_ == form::one_call) {
      tessik_change_request r = request(asked);
      if (stop) {
        r.should_stop = stop_at::ask;
        r.context = stop;
      }
      tessik_change_result result{};
      tessik_error error{};
      s.status = tessik_change(path_.c_str(), &r, &result, &error);
      EXPECT_EQ(error.status, s.status < 0 ? s.status : 0);
      s.after = {result.after.private_bit, result.after.copyright, result.after.original, result.after.emphasis};
      s.flag_code = result.flag_code;
      s.end = result.end;
      s.message = error.message;
      return s;
    }
    if (open_status_ != 0) return failed_open();
    struct asking {
      change_seen* seen;
      stop_at* stop;
    } context{&s, stop};
    tessik_run_options run;
    tessik_run_options_init(&run);
    run.context = &context;
    run.progress = [](std::uint64_t done, std::uint64_t total, void* c) {
      auto* a = static_cast<asking*>(c);
      a->seen->progress.push_back(done);
      a->seen->total = total;
      return a->stop ? stop_at::ask(a->stop) : 0;
    };
    const tessik_edit e = edit(asked);
    tessik_change_report report;
    tessik_change_report_init(&report);
    s.status = tessik_file_change(file_, &e, &report, &run);
    s.after = {report.private_bit, report.copyright, report.original, report.emphasis};
    s.flag_code = report.flag_code;
    s.end = report.end;
    take(last_error(file_), s);
    return s;
  }

  // The scan into r, with the message of a failure.
  int scan(tessik_scan_result* r, std::string* message = nullptr) {
    if (form_ == form::one_call) {
      tessik_error error{};
      const int status = tessik_scan(path_.c_str(), r, nullptr, &error);
      EXPECT_EQ(error.status, status < 0 ? status : 0);
      if (message) *message = error.message;
      return status;
    }
    if (open_status_ != 0) {
      if (message) *message = open_error_.message;
      return open_status_;
    }
    const int status = tessik_file_scan(file_, r, nullptr);
    if (message) *message = last_error(file_).message;
    return status;
  }

 private:
  static void take(const tessik_file_error& e, change_seen& s) {
    EXPECT_EQ(e.status, s.status < 0 ? s.status : 0);
    s.message = e.message;
    s.kind = e.kind;
    s.system_error = e.system_error;
  }
  change_seen failed_open() const {
    change_seen s;
    s.status = open_status_;
    s.end = TESSIK_CHANGE_NOT_STARTED;
    take(open_error_, s);
    return s;
  }

  form form_;
  std::string path_;
  tessik_file* file_ = nullptr;
  int open_status_ = 0;
  tessik_file_error open_error_;
};

class CApiForms : public testing::TestWithParam<form> {
 protected:
  bool one_call() const { return GetParam() == form::one_call; }
  // A form's own of two values.
  template <typename T>
  T of_form(T one_call_value, T handle_value) const {
    return one_call() ? one_call_value : handle_value;
  }
};

void PrintTo(form f, std::ostream* out) { *out << (f == form::one_call ? "one call" : "handle"); }

INSTANTIATE_TEST_SUITE_P(Both, CApiForms, testing::Values(form::one_call, form::handle),
                         [](const testing::TestParamInfo<form>& f) {
                           return f.param == form::one_call ? "OneCall" : "Handle";
                         });

asked_flags fields_of_header(const bytes& file, std::size_t at) {
  const reference::header_fields f = reference::fields_of(reference::byte_view(file).subspan(at, 4));
  return {f.private_bit, f.copyright, f.original, f.emphasis};
}

bool operator==(const asked_flags& a, const asked_flags& b) {
  return a.private_bit == b.private_bit && a.copyright == b.copyright && a.original == b.original &&
         a.emphasis == b.emphasis;
}

constexpr asked_flags ask(int private_bit, int copyright, int original, int emphasis) {
  return {private_bit, copyright, original, emphasis};
}

struct change_case {
  std::string name;
  bytes file;
  asked_flags asked;
  int walk_end;                 // the one-call form's end
  int change_end;               // the handle form's end
  std::string program_message;  // the one-call form's: what the program prints for its failure
  int kind;                     // the handle form's
  std::string handle_message;   // the handle form's, after "<path>: "
};

// Each change gives the program's status and bytes, each form's end of the
// walk and words for a failure, and the first frame's flags as the file
// holds them after.
TEST_P(CApiForms, ChangesLeaveWhatTheProgramLeaves) {
  const bytes cut = frames(PLAIN, 3) + bytes{0xFF, 0xFB, 0xF0, 0x64} + bytes(100, 0x55);
  const bytes first_without_length = bytes{0xFF, 0xFB, 0x00, 0x64} + bytes(500, 0);
  constexpr int DONE = TESSIK_WALK_COMPLETE, NONE = TESSIK_KIND_NONE;
  const std::string NO_LENGTH =
      "has a frame without a length (free format or a reserved field): no frame after it was changed";
  const std::vector<change_case> cases = {
      {"lame_cbr.mp3, copyright", read_file(fixture("lame_cbr.mp3")), ask(L, 1, L, L), DONE, TESSIK_CHANGE_DATA_END, "",
       NONE, ""},
      {"lame_vbr.mp3, all four", read_file(fixture("lame_vbr.mp3")), ask(1, 1, 0, 3), DONE, TESSIK_CHANGE_DATA_END, "",
       NONE, ""},
      {"lame_crc.mp3, keep and set", read_file(fixture("lame_crc.mp3")), ask(K, 1, L, 1), DONE, TESSIK_CHANGE_DATA_END,
       "", NONE, ""},
      {"lame_flags.mp3, keep all", read_file(fixture("lame_flags.mp3")), ask(K, K, K, K), DONE, TESSIK_CHANGE_DATA_END,
       "", NONE, ""},
      {"id3v2_tagged.mp3", read_file(fixture("id3v2_tagged.mp3")), ask(L, L, 0, L), DONE, TESSIK_CHANGE_DATA_END, "",
       NONE, ""},
      {"id3v1_trailing.mp3", read_file(fixture("id3v1_trailing.mp3")), ask(L, 1, L, 2), DONE, TESSIK_CHANGE_DATA_END,
       "", NONE, ""},
      {"ffmpeg_wave_fact.wav", read_file(fixture("ffmpeg_wave_fact.wav")), ask(1, L, L, L), DONE,
       TESSIK_CHANGE_DATA_END, "", NONE, ""},
      {"twolame_layer2.mp2", read_file(fixture("twolame_layer2.mp2")), ask(L, 1, L, 1), DONE, TESSIK_CHANGE_DATA_END,
       "", NONE, ""},
      {"cut_ape_id3v1.mp3", read_file(fixture("cut_ape_id3v1.mp3")), ask(1, 1, 1, 1), DONE, TESSIK_CHANGE_DATA_END, "",
       NONE, ""},
      {"RMP3", rmp3_header(3 * 417) + frames(PLAIN, 3), ask(L, 1, L, L), DONE, TESSIK_CHANGE_DATA_END, "", NONE, ""},
      {"a break in the chain", frames(PLAIN, 3) + bytes(10, 0) + frames(PLAIN, 2), ask(L, 1, L, L), DONE,
       TESSIK_CHANGE_NO_SYNC, "", NONE, ""},
      {"a later frame without a length", cut, ask(L, L, 0, L), TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH,
       TESSIK_CHANGE_NO_LENGTH, FAILURE, TESSIK_KIND_NO_LENGTH, NO_LENGTH},
      {"a first frame without a length", first_without_length, ask(L, 1, L, L), TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH,
       TESSIK_CHANGE_NO_LENGTH, "", TESSIK_KIND_NO_LENGTH, NO_LENGTH},
      {"a first frame without a length, made a copy", first_without_length, ask(L, L, 0, L),
       TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH, TESSIK_CHANGE_NO_LENGTH, "", TESSIK_KIND_NO_LENGTH, NO_LENGTH},
      {"not MPEG", bytes(500, 0x11), ask(L, 1, L, L), TESSIK_WALK_NOT_STARTED, TESSIK_CHANGE_NOT_STARTED, NOT_MP3,
       TESSIK_KIND_NOT_MPEG, "has no MPEG audio frame header where the first frame must be"},
      {"PCM", wave_header({.format_tag = 1}) + frames(PLAIN, 2), ask(L, 1, L, L), TESSIK_WALK_NOT_STARTED,
       TESSIK_CHANGE_NOT_STARTED, REAL_PCM, TESSIK_KIND_REAL_PCM, "is a RIFF WAVE file of PCM audio"},
      {"another RIFF form", ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0), ask(L, 1, L, L),
       TESSIK_WALK_NOT_STARTED, TESSIK_CHANGE_NOT_STARTED, UNKNOWN_RIFF, TESSIK_KIND_RIFF_FORM,
       "is a RIFF form other than RMP3 and WAVE"},
      {"RMP3 whose first chunk is not data",
       ascii("RIFF") + le32(100) + ascii("RMP3") + ascii("LIST") + le32(4) + bytes(100, 0), ask(L, 1, L, L),
       TESSIK_WALK_NOT_STARTED, TESSIK_CHANGE_NOT_STARTED, UNKNOWN_RIFF_MP3_CHUNK, TESSIK_KIND_RMP3_CHUNK,
       "is an RMP3 file whose first chunk is not the data chunk"},
      {"WAVE of another format", wave_header({.format_tag = 80}) + frames(PLAIN, 2), ask(L, 1, L, L),
       TESSIK_WALK_NOT_STARTED, TESSIK_CHANGE_NOT_STARTED, UNKNOWN_WAVE_FORMAT, TESSIK_KIND_WAVE_FORMAT,
       "is a WAVE file of a format other than MPEG Layer-3"},
      {"WAVE with a LIST chunk", read_file(fixture("ffmpeg_wave_list.wav")), ask(L, 1, L, L), TESSIK_WALK_NOT_STARTED,
       TESSIK_CHANGE_NOT_STARTED, UNKNOWN_WAVE_CHUNK, TESSIK_KIND_WAVE_CHUNK,
       "is a WAVE file whose chunks are not fmt, then fact or data"},
  };
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const program_run program = run_program(c.file, words_of(c.asked));
    write_file(path, c.file);
    change_seen seen;
    {
      api_file f(GetParam(), path);
      seen = f.change(c.asked);
      EXPECT_EQ(f.close(), 0);
    }
    const bytes after = read_file(path);
    EXPECT_EQ(seen.status, program.printed.status);
    EXPECT_TRUE(after == program.after) << "the bytes differ from the program's";
    EXPECT_EQ(seen.end, of_form(c.walk_end, c.change_end));
    EXPECT_EQ(seen.message, one_call() ? c.program_message : (c.kind == NONE ? "" : path + ": " + c.handle_message));
    if (!one_call()) {
      EXPECT_EQ(seen.kind, c.kind);
      EXPECT_EQ(seen.system_error, 0) << "none of these is the system's";
    }
    if (seen.status < 0) {
      EXPECT_STRNE(tessik_strerror(seen.status), tessik_strerror(0));
    }
    if (seen.status >= 0) {
      EXPECT_EQ(program.printed.out.substr(program.printed.out.size() - SUCCESS.size()), SUCCESS);
    } else {
      // The program printed the same lines at the end of what it printed.
      EXPECT_NE((program.printed.out + program.printed.err).find(c.program_message), std::string::npos);
    }
    if (seen.status >= 0 || seen.end == of_form<int>(TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH, TESSIK_CHANGE_NO_LENGTH) ||
        seen.end == of_form<int>(TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH, TESSIK_CHANGE_NO_LENGTH)) {
      // The flags given are the first frame's as it now stands in the file.
      const auto span = reference::data_span_of(after);
      ASSERT_TRUE(span);
      const asked_flags first = fields_of_header(after, span->first);
      EXPECT_TRUE(seen.after == first);
      EXPECT_EQ(seen.flag_code, flag_code({first.private_bit, first.copyright, first.original, first.emphasis}));
      if (seen.status >= 0) {
        EXPECT_EQ(seen.flag_code, seen.status);
      }
    }
  }
}

// Requests that the command line cannot give: no field, a value out of
// range, a field's keep number given as a value. Refused, nothing written.
TEST_P(CApiForms, RequestsThatTheCommandLineCannotGive) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 2));
  for (const asked_flags& asked : {asked_flags{L, L, L, L}, asked_flags{3, L, L, L}, asked_flags{L, L, L, 4},
                                   asked_flags{L, 2, L, L}, asked_flags{L, L, -5, L}}) {
    SCOPED_TRACE(words_of(asked).size());
    api_file f(GetParam(), path);
    const change_seen seen = f.change(asked);
    EXPECT_EQ(seen.status, TESSIK_USAGE);
    EXPECT_EQ(seen.message,
              of_form(USAGE, path + ": the change takes no field, or a value that its field does not take"));
    if (!one_call()) {
      EXPECT_EQ(seen.kind, TESSIK_KIND_BAD_ARGUMENT);
    }
  }
  EXPECT_TRUE(read_file(path) == frames(PLAIN, 2));
}

// A name that leads to no regular file: the same status from a show and a
// change, each form's words, and the handle's errno.
TEST_P(CApiForms, NamesThatCannotBeOpened) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("folder.mp3"));
  struct failure_case {
    std::string path;
    std::string program_message;
    int kind;
    int system_error;
    std::string handle_message;  // after "<path>: "
  };
  const std::string missing = dir.file("missing.mp3"), folder = dir.file("folder.mp3");
  std::vector<failure_case> cases = {
      {missing, open_error(missing, "No such file or directory"), TESSIK_KIND_CANNOT_OPEN, ENOENT,
       "cannot be opened: No such file or directory"},
      {folder, open_error(folder, "Is a directory"), TESSIK_KIND_CANNOT_OPEN, EISDIR,
       "cannot be opened: Is a directory"},
  };
#if !defined(_WIN32)
  const std::string fifo = dir.file("fifo.mp3");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back({fifo, open_error(fifo, NOT_A_REGULAR_FILE), TESSIK_KIND_NOT_REGULAR, 0, "is not a regular file"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    api_file f(GetParam(), c.path);
    const first_frame_seen shown = f.show();
    EXPECT_EQ(shown.status, TESSIK_CANNOT_READ);
    const change_seen seen = f.change({L, 1, L, L});
    EXPECT_EQ(seen.status, TESSIK_CANNOT_READ);
#if defined(_WIN32)
    // The handle's errno and words for these come from Windows' own codes.
    if (!one_call()) continue;
#endif
    const std::string message = of_form(c.program_message, c.path + ": " + c.handle_message);
    EXPECT_EQ(shown.message, message);
    EXPECT_EQ(seen.message, message);
    if (!one_call()) {
      EXPECT_EQ(seen.kind, c.kind);
      EXPECT_EQ(seen.system_error, c.system_error);
    }
  }
}

// Every file made by the real encoders, taggers and muxers of tests/data,
// under every shape of request: the same status and bytes as the program,
// and the first frame as the file holds it.
TEST_P(CApiForms, EveryFixtureUnderEveryShapeOfRequest) {
  const asked_flags shapes[] = {{L, 1, L, L}, {1, 0, 0, 3}, {K, K, K, K}, {L, L, 1, K}, {0, L, L, 2}};
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TESSIK_TEST_DATA)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".sh")) continue;
    ++files;
    const bytes file = read_file(entry.path().string());
    const int show_status = run_program(file, {}).printed.status;
    for (const asked_flags& shape : shapes) {
      SCOPED_TRACE(name + " with " + std::to_string(words_of(shape).size() / 2) + " options");
      const program_run program = run_program(file, words_of(shape));
      write_file(path, file);
      api_file f(GetParam(), path);
      // The handle shows and changes on its one open.
      const first_frame_seen shown = f.show();
      EXPECT_EQ(shown.status, show_status);
      if (shown.status >= 0) {
        const auto at = static_cast<std::size_t>(shown.first_frame);
        const auto span = reference::data_span_of(file);
        ASSERT_TRUE(span);
        EXPECT_EQ(at, span->first);
        EXPECT_EQ(shown.header, static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                                           static_cast<std::uint32_t>(file[at + 3]) << 24));
        EXPECT_TRUE(shown.flags == fields_of_header(file, at));
        EXPECT_EQ(shown.flag_code, shown.status);
      }
      const change_seen changed = f.change(shape);
      EXPECT_EQ(f.close(), 0);
      EXPECT_EQ(changed.status, program.printed.status);
      EXPECT_TRUE(read_file(path) == program.after);
      if (one_call()) {
        EXPECT_NE((program.printed.out + program.printed.err).find(changed.message), std::string::npos);
      }
      if (changed.status >= 0) {
        // The flags given are the first frame's as it now stands in the file.
        const bytes after = read_file(path);
        EXPECT_TRUE(changed.after == fields_of_header(after, static_cast<std::size_t>(shown.first_frame)));
        EXPECT_EQ(changed.flag_code, changed.status);
        EXPECT_EQ(changed.end,
                  of_form<int>(TESSIK_WALK_COMPLETE,
                               changed.end == TESSIK_CHANGE_NO_SYNC ? TESSIK_CHANGE_NO_SYNC : TESSIK_CHANGE_DATA_END));
      }
    }
  }
  EXPECT_GE(files, 20);
}

TEST_P(CApiForms, ShowGivesTheFirstFrameAndWhatStandsBeforeIt) {
  struct show_case {
    const char* file;
    int container;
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
    api_file f(GetParam(), fixture(c.file), false);
    const first_frame_seen shown = f.show();
    EXPECT_EQ(shown.status, run_program(file, {}).printed.status);
    EXPECT_EQ(shown.flag_code, shown.status);
    EXPECT_EQ(shown.container, c.container);
    EXPECT_EQ(shown.fact_chunk, c.fact_chunk);
    EXPECT_EQ(shown.id3v2_size, c.id3v2_size);
    EXPECT_EQ(shown.first_frame, c.first_frame);
    const auto at = static_cast<std::size_t>(c.first_frame);
    EXPECT_EQ(shown.header, static_cast<std::uint32_t>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                                       static_cast<std::uint32_t>(file[at + 3]) << 24));
    EXPECT_TRUE(shown.flags == fields_of_header(file, at));
  }
}

// Asked to stop, a change stops between two blocks with every frame whole,
// the first frame's header unwritten and every Info tag in step with the
// headers written, a later part's of a joined file too; the same call again
// finishes it, music CRC and all, on the handle on its same open.
TEST_P(CApiForms, AChangeAskedToStopAndTheSameCallFinishesIt) {
  const bytes stream = read_file(fixture("lame_crc.mp3"));
  bytes joined = stream;
  const std::size_t second_part = joined.size();
  const bytes second = long_stream(stream, 2u << 20);
  joined.insert(joined.end(), second.begin(), second.end());
  const struct {
    const char* name;
    bytes original;
  } cases[] = {{"one part", long_stream(stream, 2u << 20)}, {"joined", joined}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bytes& original = c.original;
    temp_dir dir;
    const std::string path = dir.file("in.mp3");
    write_file(path, original);
    const asked_flags asked = {L, 1, L, 1};
    const tessik_change_request plain = request(asked);
    ASSERT_EQ(tessik_change(path.c_str(), &plain, nullptr, nullptr), 13);
    const bytes complete = read_file(path);

    write_file(path, original);
    api_file f(GetParam(), path);
    // The one-call form is asked before its walk too.
    stop_at stop{of_form(6, 3)};
    const change_seen stopped = f.change(asked, &stop);
    EXPECT_EQ(stopped.status, TESSIK_INTERRUPTED);
    EXPECT_EQ(stopped.end, of_form<int>(TESSIK_WALK_INTERRUPTED, TESSIK_CHANGE_STOPPED));
    if (!one_call()) {
      EXPECT_EQ(stopped.kind, TESSIK_KIND_STOPPED);
      EXPECT_EQ(stopped.progress.size(), 3u);
    }
    EXPECT_EQ(stop.asked, stop.n);
    // The result says the first frame as the stop left it: as it was.
    const std::string before_path = dir.file("before.mp3");
    write_file(before_path, original);
    EXPECT_EQ(stopped.flag_code, tessik_show(before_path.c_str(), nullptr, nullptr));
    EXPECT_TRUE(stopped.after == fields_of_header(original, 0));
    const bytes part_way = read_file(path);
    EXPECT_FALSE(part_way == complete);
    EXPECT_FALSE(part_way == original);
    if (original == joined) {
      EXPECT_NE(part_way[second_part + 3], original[second_part + 3]) << "the stop came before the second part";
    }
    EXPECT_EQ(first_frame_as_it_was(original, part_way, 0), "");
    EXPECT_EQ(tags_in_step(original, part_way), "");

    const change_seen finished = f.change(asked);
    EXPECT_EQ(finished.status, 13);
    if (!one_call()) {
      // The progress runs up to all of the data after the first frame.
      ASSERT_GE(finished.progress.size(), 2u);
      for (std::size_t i = 1; i < finished.progress.size(); ++i) {
        EXPECT_LE(finished.progress[i - 1], finished.progress[i]);
      }
      EXPECT_EQ(finished.progress.back(), finished.total);
      EXPECT_EQ(finished.total, original.size() - reference::frame_offsets(original, 0).front());
    }
    EXPECT_EQ(f.close(), 0);
    EXPECT_TRUE(read_file(path) == complete);
  }
}

tessik_scan_result scan_result() {
  tessik_scan_result r;
  tessik_scan_result_init(&r);
  return r;
}

// The scan of every fixture, and of a few crafted files, against the
// tests' own plain walk; the first frame and what stands before it as the
// same form's show gives them.
TEST_P(CApiForms, ScanGivesWhatAPlainWalkFinds) {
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
  const std::string path = dir.file("in.mp3");
  for (const auto& [name, file] : files) {
    SCOPED_TRACE(name);
    write_file(path, file);
    api_file f(GetParam(), path, false);
    tessik_scan_result r = scan_result();
    std::string message;
    const int status = f.scan(&r, &message);
    EXPECT_EQ(r.size, sizeof r);
    const auto span = reference::data_span_of(file);
    if (!span) {
      EXPECT_LT(status, 0);
      EXPECT_EQ(r.first_frame, -1);
      continue;
    }
    ASSERT_EQ(status, 0) << message;
    const first_frame_seen shown = f.show();
    EXPECT_GE(shown.status, 0);
    EXPECT_EQ(r.container, shown.container);
    EXPECT_EQ(r.fact_chunk, shown.fact_chunk);
    EXPECT_EQ(r.id3v2_size, shown.id3v2_size);
    EXPECT_EQ(r.first_frame, shown.first_frame);
    EXPECT_EQ(r.header, shown.header);
    EXPECT_EQ(r.flag_code, shown.flag_code);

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
    EXPECT_EQ(r.joins, c.joins);
    EXPECT_EQ(r.joins_wrong, c.joins_wrong);
    f.close();
    EXPECT_TRUE(read_file(path) == file);
  }
  static_assert(static_cast<int>(reference::chain_end::no_sync) == TESSIK_CHAIN_NO_SYNC &&
                static_cast<int>(reference::chain_end::no_length) == TESSIK_CHAIN_NO_LENGTH &&
                static_cast<int>(reference::check::torn) == TESSIK_CHECK_TORN &&
                static_cast<int>(reference::check::wrong) == TESSIK_CHECK_WRONG);
}

// A failed scan gives the program's status and one line of the form's own.
TEST_P(CApiForms, ScanFailuresAreOneLineEach) {
  temp_dir dir;
  std::filesystem::create_directory(dir.file("folder.mp3"));
  write_file(dir.file("pcm.wav"), wave_header({.format_tag = 1}) + frames(PLAIN, 2));
  write_file(dir.file("avi.wav"), ascii("RIFF") + le32(100) + ascii("AVI ") + bytes(100, 0));
  write_file(dir.file("none.mp3"), bytes(500, 0x11));
  struct failure_case {
    std::string path;
    int status;
    std::string one_call_message;
    std::string handle_message;  // after "<path>: "
  };
  const failure_case cases[] = {
      {dir.file("missing.mp3"), TESSIK_CANNOT_READ, scan_open_error("No such file or directory"),
       "cannot be opened: No such file or directory"},
      {dir.file("folder.mp3"), TESSIK_CANNOT_READ, scan_open_error("Is a directory"),
       "cannot be opened: Is a directory"},
      {dir.file("pcm.wav"), TESSIK_REAL_PCM, SCAN_REAL_PCM, "is a RIFF WAVE file of PCM audio"},
      {dir.file("avi.wav"), TESSIK_UNKNOWN_RIFF, SCAN_UNKNOWN_RIFF, "is a RIFF form other than RMP3 and WAVE"},
      {fixture("ffmpeg_wave_list.wav"), TESSIK_UNKNOWN_RIFF, SCAN_UNKNOWN_WAVE_CHUNK,
       "is a WAVE file whose chunks are not fmt, then fact or data"},
      {dir.file("none.mp3"), TESSIK_NOT_MPEG, SCAN_NOT_MPEG,
       "has no MPEG audio frame header where the first frame must be"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    api_file f(GetParam(), c.path, false);
    tessik_scan_result r = scan_result();
    std::string message;
    EXPECT_EQ(f.scan(&r, &message), c.status);
    EXPECT_EQ(message, of_form(c.one_call_message, c.path + ": " + c.handle_message));
    EXPECT_EQ(r.frames, 0u);
  }
}

// A caller built with an older header passes a smaller result struct: the
// library fills only that much of it and keeps its size; a newer caller's
// larger struct learns how much was filled; a size too small for the size
// field itself is refused.
TEST_P(CApiForms, ScanResultsOfOtherSizes) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  api_file f(GetParam(), path, false);
  // The scan's first sized layout ended after flag_code; later ones before
  // the CRCs, and before the joins.
  for (const std::size_t older : {offsetof(tessik_scan_result, data_end), offsetof(tessik_scan_result, crc_frames),
                                  offsetof(tessik_scan_result, joins)}) {
    SCOPED_TRACE(older);
    union {
      tessik_scan_result r;
      unsigned char bytes[sizeof(tessik_scan_result) + 64];
    } given;
    std::memset(given.bytes, 0xAB, sizeof given.bytes);
    given.r.size = older;
    ASSERT_EQ(f.scan(&given.r), 0);
    EXPECT_EQ(given.r.size, older);
    EXPECT_EQ(given.r.flag_code, 4);
    if (older > offsetof(tessik_scan_result, first_differing)) {
      EXPECT_EQ(given.r.frames, 3u);
      EXPECT_EQ(given.r.first_differing, -1);
    }
    EXPECT_TRUE(std::all_of(given.bytes + older, given.bytes + sizeof given.bytes, [](unsigned char b) {
      return b == 0xAB;
    })) << "filled past the size given";
  }
  union {
    tessik_scan_result r;
    unsigned char bytes[sizeof(tessik_scan_result) + 64];
  } newer;
  newer.r.size = sizeof newer.bytes;
  ASSERT_EQ(f.scan(&newer.r), 0);
  EXPECT_EQ(newer.r.size, sizeof(tessik_scan_result));
  EXPECT_EQ(newer.r.crc_frames, 0u);
  EXPECT_EQ(newer.r.samples, 3u * 1152);
  tessik_scan_result tiny;
  tiny.size = 3;
  EXPECT_EQ(f.scan(&tiny), TESSIK_USAGE);
  EXPECT_EQ(f.scan(nullptr), 0);
}

}  // namespace
}  // namespace tessik::test
