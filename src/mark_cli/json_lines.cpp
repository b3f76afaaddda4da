// SPDX-License-Identifier: MIT
#include "mark_cli/json_lines.hpp"

#include <utility>

#include "collection/json_writer.hpp"

namespace tessik {

// Turns each file's outcome, and in the end the run's totals, into one line of JSON apiece. When
// file_line_head gives false, the line is finished as it stands, without the counts, codes and
// end.
std::string json_line(const mark_outcome& o) {
  json_line_writer line;
  if (!file_line_head(line, o.path, o.status, o.reason)) return std::move(line).finish();
  const walk_counts& c = o.counts;
  line.boolean("dry_run", o.dry_run);
  line.number("code_before", o.code_before);
  line.number("code_after", o.code_after);
  line.number("frames", c.frames);
  line.number("headers_changed", c.headers_changed);
  line.number("crcs_changed", c.crc_words_changed);
  line.number("crcs_set_right", c.crcs_set_right);
  line.number("tags_changed", c.tags_changed);
  // Two names are enough: outcome_of makes a failure of a walk with another end.
  line.text("end", o.end.kind == end_kind::no_sync ? "no_sync" : "data_end");
  line.number("end_offset", o.end.at);
  return std::move(line).finish();
}

std::string json_summary(const mark_totals& t) {
  json_line_writer totals;
  totals.number("files", t.files);
  totals.number("changed", t.changed);
  totals.number("unchanged", t.unchanged);
  totals.number("refused", t.refused);
  totals.number("failed", t.failed);
  std::string inner = std::move(totals).finish();
  inner.pop_back();  // its line end
  // Left in, that newline would split the summary over two lines.
  return "{\"summary\":" + inner + "}\n";
}

}  // namespace tessik
