// SPDX-License-Identifier: MIT
#include "scan_cli/outcome.hpp"

#include <algorithm>
#include <string_view>

#include "common/file_errors.hpp"
#include "scan_cli/scan_texts.hpp"
#include "texts/exit_status.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// The program's message of a failure, its first line and its file line
// joined: "File open ERROR: No such file or directory".
std::string reason_of(const failure& f) {
  if (f.kind == failure_kind::file_failed && f.system_error == file_errors::FILE_SHRANK) {
    return std::string(scan_texts::FILE_READ_ERROR) + ": " + std::string(scan_texts::FILE_SHRANK);
  }
  return failure_line(f, scan_texts::FILE_READ_ERROR);
}

}  // namespace

file_outcome outcome_of(std::string path, const failure& f) {
  file_outcome o;
  o.path = std::move(path);
  o.status = exit_status_of(f);
  o.reason = reason_of(f);
  return o;
}

file_outcome outcome_of(std::string path, result<scan_findings>& scanned) {
  if (!scanned.ok()) return outcome_of(std::move(path), scanned.error());
  file_outcome o;
  o.path = std::move(path);
  o.found = scanned.value();
  return o;
}

bool has_finding(const scan_findings& s) {
  return s.first_differing >= 0 || s.crc_torn > 0 || s.crc_wrong > 0 || s.info_tag == tag_check::torn ||
         s.info_tag == tag_check::wrong || s.music_crc == music_check::wrong || s.end != chain_end::data_end ||
         s.last_frame_cut;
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
