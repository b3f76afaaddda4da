// SPDX-License-Identifier: MIT
#include "texts/messages.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/errno_text.hpp"
#include "texts/exit_status.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// One row of what a failure gives: exit_status_of reads only the status, print_failure sends the
// texts to their streams, and failure_line joins them into one string.
struct failure_texts {
  int status;
  std::string_view first_line;  // on standard error, or on standard output before a file line
  bool on_standard_output;
  bool file_line;  // followed by "<file name> : <reason>" on standard error
};

constexpr failure_texts REWRITE_FAILED{exit_status::REWRITE_FAILURE, texts::REWRITE_FAILURE, true, true};

// The program's table: what each kind of failure prints, and its status.
failure_texts texts_of(failure_kind kind, failure_stage stage) {
  // The stage is tested before the kind, since a kind may have a row of its own for the time
  // before the walk. A read_failed ends with -3 in the report pass, but with -9 in the walk if
  // is_file_failure accepts it.
  if (stage == failure_stage::in_walk && is_file_failure(kind)) return REWRITE_FAILED;
  switch (kind) {
    case failure_kind::cannot_open:
    case failure_kind::not_regular_file:
    case failure_kind::read_failed:  // of the report pass
    // Only a caller that waits a limited time meets a lock that stays.
    case failure_kind::busy: return {exit_status::CANNOT_READ, texts::FILE_OPEN_ERROR, false, true};
    case failure_kind::cannot_update:
    case failure_kind::opened_for_appending: return {exit_status::CANNOT_UPDATE, texts::FILE_WRITE_ERROR, false, true};
    // Only the library's callers stop a run so; the program's signals end it.
    case failure_kind::stopped: return {exit_status::REWRITE_FAILURE, "", true, false};
    case failure_kind::real_pcm: return {exit_status::REAL_PCM, texts::REAL_PCM, false, false};
    case failure_kind::unknown_riff_form: return {exit_status::UNKNOWN_RIFF, texts::UNKNOWN_RIFF, false, false};
    case failure_kind::unknown_rmp3_chunk: return {exit_status::UNKNOWN_RIFF, texts::UNKNOWN_RMP3_CHUNK, false, false};
    case failure_kind::unknown_wave_format:
      return {exit_status::UNKNOWN_RIFF, texts::UNKNOWN_WAVE_FORMAT, false, false};
    case failure_kind::unknown_wave_chunk: return {exit_status::UNKNOWN_RIFF, texts::UNKNOWN_WAVE_CHUNK, false, false};
    case failure_kind::not_mpeg: return {exit_status::NOT_MPEG, texts::NOT_MP3, false, false};
    // These have no row of their own and end with -9 at either stage. That includes none, so a
    // status from here does not show that a failure took place.
    case failure_kind::none:
    case failure_kind::write_failed:
    case failure_kind::cut:
    case failure_kind::no_memory: break;
  }
  return REWRITE_FAILED;
}

// Builds the line in one buffer so that it goes out as one message. The fixed texts take 16 and 7
// characters and a 64-bit number at most 20, 43 of the 64; the copy loops check no bound, so
// longer texts need a larger buffer.
void print_tag_length(console& con, std::int64_t length) {
  char line[64];
  char* p = line;
  for (const char c : texts::ID3V2_SIZE_BEFORE) *p++ = c;
  p = std::to_chars(p, line + sizeof line, length).ptr;
  for (const char c : texts::ID3V2_SIZE_AFTER) *p++ = c;
  con.out({line, static_cast<std::size_t>(p - line)});
}

}  // namespace

int exit_status_of(const failure& f, failure_stage stage) { return texts_of(f.kind, stage).status; }

void print_findings(console& con, const findings& found) {
  if (found.container == container_kind::rmp3) con.out(texts::RIFF_MP3);
  if (found.container == container_kind::wave) {
    con.out(texts::RIFF_WAVE);
    if (found.mpeg_audio) con.out(texts::MPEG_AUDIO);
    if (found.fact == fact_chunk::absent) con.err(texts::NO_FACT);
    if (found.fact == fact_chunk::present) con.out(texts::HAS_FACT);
  }
  if (found.id3v2) con.out(texts::HAS_ID3V2);
  // A negative length means there is none to print; a length of 0 is still printed.
  if (found.id3v2_length >= 0) print_tag_length(con, found.id3v2_length);
}

// Gives up to two messages, the first line before the file line. A cannot_open whose errno is
// ENOENT puts "File open ERROR" and then the file name with the system's reason on standard error.
void print_failure(console& con, std::string_view file_name, const failure& f, failure_stage stage) {
  const failure_texts t = texts_of(f.kind, stage);
  if (t.on_standard_output) {
    con.out(t.first_line);
  } else {
    con.err(t.first_line);
  }
  if (t.file_line) print_file_line(con, file_name, reason_text(f));
}

// Joined first, so that the name and its reason reach the console in a single call. The line feed
// is added here, so text comes without one.
void print_file_line(console& con, std::string_view file_name, std::string_view text) {
  std::string line(file_name);
  line += " : ";
  line += text;
  line += '\n';
  con.err(line);
}

std::string reason_text(const failure& f) {
  switch (f.kind) {
    case failure_kind::not_regular_file: return std::string(texts::NOT_A_REGULAR_FILE);
    case failure_kind::cut: return std::string(texts::FILE_SHRANK);
    case failure_kind::busy: return std::string(texts::LOCKED);
    // A descriptor that only appends is refused as a read-only one is.
    case failure_kind::opened_for_appending: return errno_text(EBADF);
    default: break;
  }
  // Every other kind relies on system_error holding the errno value of the call that failed.
  return errno_text(f.system_error);
}

std::string file_error_text(int error) { return errno_text(error); }

std::string failure_line(const failure& f, failure_stage stage, std::string_view walk_failed) {
  const failure_texts t = texts_of(f.kind, stage);
  // The same test as in texts_of, so walk_failed replaces exactly the rewrite's message that a
  // file failure in the walk would get.
  const bool of_the_walk = stage == failure_stage::in_walk && is_file_failure(f.kind);
  std::string_view first = of_the_walk ? walk_failed : t.first_line;
  // The program's messages end in a line feed, while walk_failed may not. The first line of
  // stopped is empty, and back() must not be called on an empty view.
  if (!first.empty() && first.back() == '\n') first.remove_suffix(1);
  std::string line(first);
  // Kinds without a file line give their message alone, as real_pcm gives "This file is Real PCM."
  if (t.file_line) line += ": " + reason_text(f);
  return line;
}

}  // namespace tessik
