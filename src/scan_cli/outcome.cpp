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

// tessik-scan's line of a failure: the program's message and the reason
// of its file line joined, "File open ERROR: No such file or directory";
// a read that fails under the scan's walk is its own.
std::string reason_of(const failure& f, failure_stage stage) {
  // Only a file cut during the walk gets this text; a cut at another stage goes through
  // failure_line like the other failures.
  if (stage == failure_stage::in_walk && f.kind == failure_kind::cut) {
    return std::string(scan_texts::FILE_READ_ERROR) + ": " + std::string(scan_texts::FILE_SHRANK);
  }
  return failure_line(f, stage, scan_texts::FILE_READ_ERROR);
}

}  // namespace

file_outcome outcome_of(std::string path, const failure& f, failure_stage stage) {
  file_outcome o;
  o.path = std::move(path);
  o.status = exit_status_of(f, stage);
  o.reason = reason_of(f, stage);
  return o;
}

// A failure comes in two ways: no result at all, or a result whose walk failed midway. Both become
// a failure outcome, and the partial counts of the second are dropped. A walk that was stopped is
// not turned into a failure here.
file_outcome outcome_of(std::string path, result<scan_findings>& scanned) {
  if (!scanned.ok()) return outcome_of(std::move(path), scanned.error());
  const walk_end& end = scanned.value().end;
  if (end.kind == end_kind::failed) return outcome_of(std::move(path), end.failed, failure_stage::in_walk);
  file_outcome o;
  o.path = std::move(path);
  o.found = scanned.value();
  return o;
}

// Unchecked CRCs and joins that verify are no findings by themselves.
bool has_finding(const scan_findings& s) {
  return s.first_differing >= 0 || s.crc_torn > 0 || s.crc_wrong > 0 || s.info_tag == tag_check::torn ||
         s.info_tag == tag_check::wrong || s.music_crc == music_check::wrong || s.end.ended_early() ||
         s.last_frame_cut || s.joins_wrong > 0;
}

// Beyond files, an outcome raises at most one counter; a file with status 0 and no finding raises
// files alone.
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

// The worst status wins, whatever the order of the files: after a 2, a file with findings gives
// max(2, 1) = 2.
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
