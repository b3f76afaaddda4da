// SPDX-License-Identifier: MIT
#include "scan_cli/table.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

#include "mpeg/header_word.hpp"

namespace tessik {
namespace {

struct column {
  std::string_view title;
  std::size_t width;
  bool right_aligned;
};

// The four flags as the first frame has them, or "mixed" (P, C, O and E as
// tessik's options name them); the frames and the duration; the frame CRCs;
// the Info tag's CRC and its music CRC; the joins; how the frame chain
// ended, when it ended before the end of the data. The widths hold what
// most files show; a longer cell (a mixed flag, a count or a duration that
// is seldom met, a finding's word) pushes the cells after it on, until the
// room that shorter ones leave takes it back. So a path of 30 characters
// fits 80 columns with counts up to 9,999,999 and durations up to
// 99:59:59, and with two columns to spare where nothing runs over; only
// the words of several findings at once run a few columns past.
constexpr std::array<column, 11> COLUMNS = {{
    {"P", 1, false},
    {"C", 1, false},
    {"O", 1, false},
    {"E", 1, false},
    {"FRAMES", 6, true},
    {"TIME", 4, true},
    {"CRC", 3, false},
    {"TAG", 3, false},
    {"MUSIC", 5, false},
    {"JOINS", 5, false},
    {"END", 7, false},
}};
constexpr std::size_t GAP = 1;

constexpr std::size_t PATH_COLUMN = [] {
  std::size_t at = 0;
  for (const column& c : COLUMNS) at += c.width + GAP;
  return at;
}();

// The path after the line so far, in its column or one gap past the line.
std::string with_path(std::string line, std::string_view path) {
  line.append(std::max(PATH_COLUMN, line.size() + GAP) - line.size(), ' ');
  // A control character in a name (a line feed, an escape) would break the
  // one line a file or the terminal: it shows as "?", as ls shows it.
  for (const char c : path) line += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
  line += '\n';
  return line;
}

// Lays the cells out in the columns: each where its column stands, or
// where the cell before it ends when that runs over; then the path.
std::string laid_out(const std::array<std::string, COLUMNS.size()>& cells, std::string_view path) {
  std::string line;
  std::size_t column_start = 0;  // where the column stands, all cells before it as wide as their columns
  for (std::size_t i = 0; i < COLUMNS.size(); ++i) {
    const column& c = COLUMNS[i];
    const std::string& text = cells[i];
    const std::size_t from = std::max(column_start, line.size() + (i == 0 ? 0 : GAP));
    if (c.right_aligned) {
      const std::size_t end = std::max(column_start + c.width, from + text.size());
      line.append(end - text.size() - line.size(), ' ');
      line += text;
    } else {
      line.append(from - line.size(), ' ');
      line += text;
    }
    column_start += c.width + GAP;
  }
  return with_path(std::move(line), path);
}

// The field's one value, or "mixed" when frames carry more than one.
template <std::size_t N>
std::string flag_cell(const std::array<std::uint64_t, N>& counts, header_word first, header_field field) {
  std::size_t values = 0;
  for (const std::uint64_t n : counts) values += n > 0;
  if (values > 1) return "mixed";
  return std::to_string(field.of(first));
}

// H:MM:SS, or M:SS under an hour, to the nearest second.
std::string duration_cell(double seconds) {
  const auto whole = static_cast<long long>(std::llround(seconds));
  char text[48];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// "-" without a CRC that could be checked, "ok" when every one checked is
// right, else how many are wrong or torn (the JSON lines tell them apart).
std::string crc_cell(const scan_findings& s) {
  const std::uint64_t bad = s.crc_wrong + s.crc_torn;
  if (bad > 0) return std::to_string(bad);
  return s.crc_ok > 0 ? "ok" : "-";
}

std::string tag_cell(tag_check t) {
  switch (t) {
    case tag_check::none: break;
    case tag_check::ok: return "ok";
    case tag_check::torn: return "torn";
    case tag_check::wrong: return "wrong";
  }
  return "-";
}

std::string music_cell(music_check m) {
  switch (m) {
    case music_check::none: break;
    case music_check::ok: return "ok";
    case music_check::wrong: return "wrong";
  }
  return "-";
}

// "-", how many joins, or where some do not verify, how many of them.
std::string joins_cell(const scan_findings& s) {
  if (s.joins_wrong > 0) return std::to_string(s.joins_wrong) + " wrong";
  return s.joins > 0 ? std::to_string(s.joins) : "-";
}

std::string end_cell(const scan_findings& s) {
  switch (s.end.kind) {
    case end_kind::no_sync: return "no sync";
    case end_kind::no_length: return "no length";
    case end_kind::data_end:
    case end_kind::stopped:
    case end_kind::failed: break;
  }
  return s.last_frame_cut ? "cut" : "-";
}

}  // namespace

std::string table_header() {
  std::array<std::string, COLUMNS.size()> titles;
  for (std::size_t i = 0; i < COLUMNS.size(); ++i) titles[i] = COLUMNS[i].title;
  return laid_out(titles, "PATH");
}

std::string table_line(const file_outcome& o) {
  // Columns cannot say why a file was not scanned: the reason stands in their place.
  if (o.status < 0) return with_path(o.reason, o.path);
  const scan_findings& s = o.found;
  const header_word first = s.found.header;
  return laid_out(
      {
          flag_cell(s.private_bit, first, fields::PRIVATE),
          flag_cell(s.copyright, first, fields::COPYRIGHT),
          flag_cell(s.original, first, fields::ORIGINAL),
          flag_cell(s.emphasis, first, fields::EMPHASIS),
          std::to_string(s.frames),
          duration_cell(s.seconds),
          crc_cell(s),
          tag_cell(s.info_tag),
          music_cell(s.music_crc),
          joins_cell(s),
          end_cell(s),
      },
      o.path);
}

std::string table_summary(const run_totals& t) {
  return std::to_string(t.files) + (t.files == 1 ? " file: " : " files: ") + std::to_string(t.with_findings) +
         " with findings, " + std::to_string(t.refused) + " refused, " + std::to_string(t.failed) + " failed\n";
}

}  // namespace tessik
