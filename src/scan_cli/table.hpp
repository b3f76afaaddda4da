// SPDX-License-Identifier: MIT
// The default output of tessik-scan: a header line, then one line a file in
// columns, the path last, to be read at a glance; then a line of totals.
#pragma once

#include <string>

#include "scan_cli/outcome.hpp"

namespace tessik {

std::string table_header();
// The file's line: its columns, or the reason it could not be scanned in
// their place; then its path.
std::string table_line(const file_outcome& outcome);
// The last line: the files, those with findings, refused and failed.
std::string table_summary(const run_totals& totals);

}  // namespace tessik
