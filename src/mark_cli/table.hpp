// SPDX-License-Identifier: MIT
// The default output of tessik-mark: a header line, one line a file in
// columns of fixed width, the path last, and a summary line. A path of 30
// characters and counts up to 9,999,999 fit 80 columns.
#pragma once

#include <string>

#include "mark_cli/outcome.hpp"

namespace tessik {

std::string table_header();
// The file's line: its columns, or the reason of its failure in their
// place; then its path, never cut.
std::string table_line(const mark_outcome& outcome);
// "12 files: 9 changed, 1 already as asked, 1 refused, 1 failed"; with a
// dry run, "would change".
std::string summary_line(const mark_totals& totals, bool dry_run);

}  // namespace tessik
