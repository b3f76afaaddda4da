// SPDX-License-Identifier: MIT
#include "scan_cli/table.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "mpeg/header_word.hpp"

namespace tessik {
namespace {

struct column {
  std::string_view title;
  std::size_t width;
  bool right_aligned;
};

// The four flags as the first frame has them, or "mixed"; the frames and
// the duration; the frame CRCs; the Info tag's CRC and its music CRC; how
// the frame chain ended, when it ended before the end of the data.
constexpr std::array<column, 10> COLUMNS = {{
    {"PRIV", 5, false},
    {"COPY", 5, false},
    {"ORIG", 5, false},
    {"EMPH", 5, false},
    {"FRAMES", 8, true},
    {"DURATION", 10, true},
    {"CRC", 15, false},
    {"TAG", 5, false},
    {"MUSIC", 5, false},
    {"END", 22, false},
}};
constexpr std::string_view GAP = "  ";

constexpr std::size_t columns_width() {
  std::size_t width = 0;
  for (const column& c : COLUMNS) width += c.width + GAP.size();
  return width;
}

void append_cell(std::string& line, std::string_view text, std::size_t width, bool right_aligned) {
  const std::size_t pad = text.size() < width ? width - text.size() : 0;
  if (right_aligned) line.append(pad, ' ');
  line += text;
  if (!right_aligned) line.append(pad, ' ');
  line += GAP;
}

// The field's one value, or "mixed" when frames carry more than one.
template <std::size_t N>
std::string flag_cell(const std::array<std::uint64_t, N>& counts, header_word first, header_field field) {
  std::size_t values = 0;
  for (const std::uint64_t n : counts) values += n > 0;
  if (values > 1) return "mixed";
  return std::to_string(field.of(first));
}

// [H:]MM:SS.cc, or M:SS.cc under an hour.
std::string duration_cell(double seconds) {
  const auto centiseconds = static_cast<long long>(std::llround(seconds * 100));
  const long long hours = centiseconds / 360000;
  const long long minutes = centiseconds / 6000 % 60;
  const long long rest = centiseconds % 6000;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", hours, minutes, rest / 100, rest % 100);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", minutes, rest / 100, rest % 100);
  }
  return text;
}

// "-" without CRCs, "ok" when every one checked is right, else how many are
// wrong: torn ones (wrong by a change of the flags) apart.
std::string crc_cell(const scan_findings& s) {
  if (s.crc_frames == 0) return "-";
  if (s.crc_wrong == 0 && s.crc_torn == 0) return s.crc_ok > 0 ? "ok" : "unchecked";
  std::string text;
  if (s.crc_wrong > 0) text = std::to_string(s.crc_wrong) + " wrong";
  if (s.crc_torn > 0) text += (text.empty() ? "" : ", ") + std::to_string(s.crc_torn) + " torn";
  return text;
}

std::string_view tag_cell(tag_check t) {
  switch (t) {
    case tag_check::none: break;
    case tag_check::ok: return "ok";
    case tag_check::torn: return "torn";
    case tag_check::wrong: return "wrong";
  }
  return "-";
}

std::string_view music_cell(music_check m) {
  switch (m) {
    case music_check::none: break;
    case music_check::ok: return "ok";
    case music_check::wrong: return "wrong";
  }
  return "-";
}

std::string end_cell(const scan_findings& s) {
  std::string text;
  if (s.end.kind == end_kind::no_sync) text = "no sync at " + std::to_string(s.end.at);
  if (s.end.kind == end_kind::no_length) text = "no length at " + std::to_string(s.end.at);
  if (s.last_frame_cut) text += (text.empty() ? "" : ", ") + std::string("cut last frame");
  return text.empty() ? "-" : text;
}

}  // namespace

std::string table_header() {
  std::string line;
  for (const column& c : COLUMNS) append_cell(line, c.title, c.width, c.right_aligned);
  line += "PATH\n";
  return line;
}

std::string table_line(const file_outcome& o) {
  std::string line;
  if (o.status < 0) {
    // Columns cannot say why: the reason stands in their place.
    append_cell(line, o.reason, columns_width() - GAP.size(), false);
  } else {
    const scan_findings& s = o.found;
    const header_word first = s.found.header;
    const std::array<std::string, COLUMNS.size()> cells = {
        flag_cell(s.private_bit, first, fields::PRIVATE),
        flag_cell(s.copyright, first, fields::COPYRIGHT),
        flag_cell(s.original, first, fields::ORIGINAL),
        flag_cell(s.emphasis, first, fields::EMPHASIS),
        std::to_string(s.frames),
        duration_cell(s.seconds),
        crc_cell(s),
        std::string(tag_cell(s.info_tag)),
        std::string(music_cell(s.music_crc)),
        end_cell(s),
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

}  // namespace tessik
