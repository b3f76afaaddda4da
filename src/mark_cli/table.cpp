// SPDX-License-Identifier: MIT
#include "mark_cli/table.hpp"

#include <array>
#include <string_view>

namespace tessik {
namespace {

struct column {
  std::string_view title;
  std::size_t width;
  bool right_aligned;
};

// The first frame's flag code before and after; the frames visited, the
// headers changed and the CRCs set right; how the frames ended, where they
// ended before the data's end.
constexpr std::array<column, 5> COLUMNS = {{
    {"FLAGS", 8, false},
    {"FRAMES", 7, true},
    {"HEADERS", 7, true},
    {"SET RIGHT", 9, true},
    {"END", 7, false},
}};
constexpr std::string_view GAP = "  ";

constexpr std::size_t columns_width() {
  std::size_t width = 0;
  for (const column& c : COLUMNS) width += c.width + GAP.size();
  return width;
}
static_assert(columns_width() + 30 <= 80, "a path of 30 characters fits 80 columns");

void append_cell(std::string& line, std::string_view text, std::size_t width, bool right_aligned) {
  const std::size_t pad = text.size() < width ? width - text.size() : 0;
  if (right_aligned) line.append(pad, ' ');
  line += text;
  if (!right_aligned) line.append(pad, ' ');
  line += GAP;
}

std::string_view end_cell(const walk_end& e) { return e.kind == end_kind::no_sync ? "no sync" : "-"; }

}  // namespace

std::string table_header() {
  std::string line;
  for (const column& c : COLUMNS) append_cell(line, c.title, c.width, c.right_aligned);
  line += "PATH\n";
  return line;
}

std::string table_line(const mark_outcome& o) {
  std::string line;
  if (o.status < 0) {
    append_cell(line, o.reason, columns_width() - GAP.size(), false);
  } else {
    const walk_counts& c = o.counts;
    const std::array<std::string, COLUMNS.size()> cells = {
        std::to_string(o.code_before) + " -> " + std::to_string(o.code_after),
        std::to_string(c.frames),
        std::to_string(c.headers_changed),
        std::to_string(c.crcs_set_right),
        std::string(end_cell(o.end)),
    };
    for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
      append_cell(line, cells[i], COLUMNS[i].width, COLUMNS[i].right_aligned);
    }
  }
  // A control character in a name (a line feed, an escape) would break the
  // one line a file or the terminal: it shows as "?", as ls shows it.
  for (const char c : o.path) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  line += '\n';
  return line;
}

std::string summary_line(const mark_totals& t, bool dry_run) {
  return std::to_string(t.files) + (t.files == 1 ? " file: " : " files: ") + std::to_string(t.changed) +
         (dry_run ? " would change, " : " changed, ") + std::to_string(t.unchanged) + " already as asked, " +
         std::to_string(t.refused) + " refused, " + std::to_string(t.failed) + " failed\n";
}

}  // namespace tessik
