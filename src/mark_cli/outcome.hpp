// SPDX-License-Identifier: MIT
// What tessik-mark says of one file: what its change did (or, in a dry
// run, would do), or the status and reason of the failure; and the totals
// and exit status of a run.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure.hpp"
#include "rewrite/frame_walk.hpp"

namespace tessik {

struct mark_outcome {
  std::string path;    // as given or found
  int status = 0;      // 0, or the program's negative status of the failure
  std::string reason;  // the failure as one line, when status < 0
  // When status is 0:
  bool dry_run = false;
  int code_before = 0;  // the first frame's flag codes
  int code_after = 0;
  walk_counts counts;  // what the walk did, or would do
  walk_end end;        // where it ended: the data's end, or no sync
};

mark_outcome outcome_of(std::string path, const failure& f, failure_stage stage, bool dry_run);
// A file whose walk ended as end says; a frame without a length fails it
// as it fails tessik's change, a stop or a failure as they came.
mark_outcome outcome_of(std::string path, const walk_end& end, int code_before, int code_after,
                        const walk_counts& counts, bool dry_run);

// How a file counts in the summary.
enum class file_kind { changed, unchanged, refused, failed };
file_kind kind_of(const mark_outcome& o);

struct mark_totals {
  std::uint64_t files = 0, changed = 0, unchanged = 0, refused = 0, failed = 0;
  void add(const mark_outcome& o);
};

// The exit status of a run over these outcomes so far: 2 once a file
// failed, else 1 once one was refused or its frames ended without sync,
// else 0.
int run_status(int status_so_far, const mark_outcome& o);

}  // namespace tessik
