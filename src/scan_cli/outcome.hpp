// SPDX-License-Identifier: MIT
// What tessik-scan says of one file: the scan's findings, or the status and
// reason of the failure that kept the file from being scanned.
#pragma once

#include <cstdint>
#include <string>

#include "common/failure.hpp"
#include "scan/scan.hpp"

namespace tessik {

struct file_outcome {
  std::string path;     // as given or found
  int status = 0;       // 0, or the program's negative status of the failure
  std::string reason;   // the failure as one line, when status < 0
  scan_findings found;  // when status is 0
};

// A walk that stopped gives nothing: the program is ending.
file_outcome outcome_of(std::string path, result<scan_findings>& scanned);
file_outcome outcome_of(std::string path, const failure& f, failure_stage stage = failure_stage::before_walk);

// Whether a scanned file shows something a keeper of the collection must
// look at: flags that differ between frames, a frame CRC, tag CRC or music
// CRC that is wrong or torn, a walk that ended before the data's end, a
// cut last frame, or a join whose tag does not verify. A join alone is none.
bool has_finding(const scan_findings& found);

// What the table's last line counts: the files; of them those scanned with
// a finding, those refused as not one that Tessik takes (a PCM WAVE file,
// a RIFF layout not handled, no MPEG frame where the first must be), and
// those that failed (they could not be opened or read, or were busy).
struct run_totals {
  std::uint64_t files = 0;
  std::uint64_t with_findings = 0;
  std::uint64_t refused = 0;
  std::uint64_t failed = 0;
  void count(const file_outcome& outcome);
};

// The exit status of a run over these outcomes so far: 2 once a file could
// not be read or was busy, else 1 once a file has a finding or is not one
// that Tessik takes, else 0.
int run_status(int status_so_far, const file_outcome& outcome);

}  // namespace tessik
