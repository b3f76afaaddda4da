// SPDX-License-Identifier: MIT
#include "mark_cli/outcome.hpp"

#include <algorithm>
#include <utility>

#include "mark_cli/mark_texts.hpp"
#include "texts/exit_status.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// Reduces the ways a file can end to one mark_outcome, and derives from it the file's kind, the
// totals and the run's exit status. Failures are built by failed(), which leaves the counts and
// codes at their defaults, so kind_of goes by the status first and reads the counts only when it
// is 0. Totals and exit status both rest on kind_of.
mark_outcome failed(std::string path, int status, std::string reason) {
  mark_outcome o;
  o.path = std::move(path);
  o.status = status;
  o.reason = std::move(reason);
  return o;
}

std::string without_newline(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

mark_outcome outcome_of(std::string path, const failure& f, failure_stage stage, bool dry_run) {
  // Taken out first, so that a stop has the same status and text at whatever stage it came.
  if (f.kind == failure_kind::stopped) {
    return failed(std::move(path), exit_status::REWRITE_FAILURE, std::string(mark_texts::STOPPED));
  }
  return failed(std::move(path), exit_status_of(f, stage),
                failure_line(f, stage, dry_run ? mark_texts::FILE_READ_ERROR : mark_texts::FILE_REWRITE_ERROR));
}

mark_outcome outcome_of(std::string path, const walk_end& end, int code_before, int code_after,
                        const walk_counts& counts, bool dry_run) {
  switch (end.kind) {
    case end_kind::data_end:
    case end_kind::no_sync: break;
    case end_kind::no_length:
      return failed(std::move(path), exit_status::REWRITE_FAILURE, without_newline(texts::REWRITE_FAILURE));
    case end_kind::stopped:
      return failed(std::move(path), exit_status::REWRITE_FAILURE, std::string(mark_texts::STOPPED));
    // Through the other overload, so a stop carried inside the failure still reads as one.
    case end_kind::failed: return outcome_of(std::move(path), end.failed, failure_stage::in_walk, dry_run);
  }
  mark_outcome o;
  o.path = std::move(path);
  o.dry_run = dry_run;
  o.code_before = code_before;
  o.code_after = code_after;
  o.counts = counts;
  o.end = end;
  return o;
}

file_kind kind_of(const mark_outcome& o) {
  switch (o.status) {
    case 0: break;
    case exit_status::REAL_PCM:
    case exit_status::UNKNOWN_RIFF:
    case exit_status::NOT_MPEG: return file_kind::refused;
    // A nonzero status not listed above counts as failed, which makes the run end with 2.
    default: return file_kind::failed;
  }
  // In a dry run these are the changes that would be made, so changed then means would change.
  const walk_counts& c = o.counts;
  return c.headers_changed > 0 || c.crc_words_changed > 0 || c.tags_changed > 0 ? file_kind::changed
                                                                                : file_kind::unchanged;
}

void mark_totals::add(const mark_outcome& o) {
  ++files;
  switch (kind_of(o)) {
    case file_kind::changed: ++changed; break;
    case file_kind::unchanged: ++unchanged; break;
    case file_kind::refused: ++refused; break;
    case file_kind::failed: ++failed; break;
  }
}

int run_status(int status_so_far, const mark_outcome& o) {
  int status = 0;
  switch (kind_of(o)) {
    case file_kind::failed: status = 2; break;
    case file_kind::refused: status = 1; break;
    case file_kind::changed:
    // A changed file can still give 1: three headers changed, then a place without sync.
    case file_kind::unchanged: status = o.end.kind == end_kind::no_sync ? 1 : 0; break;
  }
  // The worst status stays: after a 2, a refused file's 1 leaves 2.
  return std::max(status_so_far, status);
}

}  // namespace tessik
