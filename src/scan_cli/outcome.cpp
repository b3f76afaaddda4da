// SPDX-License-Identifier: MIT
#include "scan_cli/outcome.hpp"

#include <algorithm>
#include <string_view>

#include "scan_cli/scan_texts.hpp"
#include "texts/exit_status.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

std::string_view without_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// tessik-scan's table: the program's message of a failure, its first line
// and its file line joined: "File open ERROR: No such file or directory".
std::string reason_of(const failure& f, failure_stage stage) {
  const auto with_reason = [&](std::string_view first) { return std::string(first) + ": " + reason_text(f); };
  if (stage == failure_stage::in_walk && is_file_failure(f.kind)) {
    return f.kind == failure_kind::cut
               ? std::string(scan_texts::FILE_READ_ERROR) + ": " + std::string(scan_texts::FILE_SHRANK)
               : with_reason(scan_texts::FILE_READ_ERROR);
  }
  switch (f.kind) {
    case failure_kind::cannot_open:
    case failure_kind::not_regular_file:
    case failure_kind::read_failed:
    case failure_kind::busy: return with_reason(without_newline(texts::FILE_OPEN_ERROR));
    case failure_kind::cannot_update:
    case failure_kind::opened_for_appending: return with_reason(without_newline(texts::FILE_WRITE_ERROR));
    case failure_kind::real_pcm: return std::string(without_newline(texts::REAL_PCM));
    case failure_kind::unknown_riff_form: return std::string(without_newline(texts::UNKNOWN_RIFF));
    case failure_kind::unknown_rmp3_chunk: return std::string(without_newline(texts::UNKNOWN_RMP3_CHUNK));
    case failure_kind::unknown_wave_format: return std::string(without_newline(texts::UNKNOWN_WAVE_FORMAT));
    case failure_kind::unknown_wave_chunk: return std::string(without_newline(texts::UNKNOWN_WAVE_CHUNK));
    case failure_kind::not_mpeg: return std::string(without_newline(texts::NOT_MP3));
    case failure_kind::none:
    case failure_kind::stopped: return {};
    case failure_kind::write_failed:
    case failure_kind::cut:
    case failure_kind::no_memory: break;
  }
  return reason_of(f, failure_stage::in_walk);
}

}  // namespace

file_outcome outcome_of(std::string path, const failure& f, failure_stage stage) {
  file_outcome o;
  o.path = std::move(path);
  o.status = exit_status_of(f, stage);
  o.reason = reason_of(f, stage);
  return o;
}

file_outcome outcome_of(std::string path, result<scan_findings>& scanned) {
  if (!scanned.ok()) return outcome_of(std::move(path), scanned.error());
  const walk_end& end = scanned.value().end;
  if (end.kind == end_kind::failed) return outcome_of(std::move(path), end.failed, failure_stage::in_walk);
  file_outcome o;
  o.path = std::move(path);
  o.found = scanned.value();
  return o;
}

bool has_finding(const scan_findings& s) {
  return s.first_differing >= 0 || s.crc_torn > 0 || s.crc_wrong > 0 || s.info_tag == tag_check::torn ||
         s.info_tag == tag_check::wrong || s.music_crc == music_check::wrong || s.end.ended_early() ||
         s.last_frame_cut || s.joins_wrong > 0;
}

void run_totals::count(const file_outcome& o) {
  ++files;
  switch (o.status) {
    case 0: with_findings += has_finding(o.found); break;
    case exit_status::REAL_PCM:
    case exit_status::UNKNOWN_RIFF:
    case exit_status::NOT_MPEG: ++refused; break;
    default: ++failed; break;
  }
}

int run_status(int status_so_far, const file_outcome& o) {
  int status = 0;
  if (o.status == exit_status::CANNOT_READ || o.status == exit_status::REWRITE_FAILURE) {
    status = 2;
  } else if (o.status < 0 || has_finding(o.found)) {
    status = 1;
  }
  return std::max(status_so_far, status);
}

}  // namespace tessik
