// SPDX-License-Identifier: MIT
#include "scan_cli/json_lines.hpp"

#include <utility>

#include "collection/json_writer.hpp"

namespace tessik {
namespace {

// Turns the outcome of one file into one line of JSON, built key by key in a json_line_writer. The
// head takes the path, status and reason first, and its return value decides whether the findings
// follow. The order of the calls below it sets the order of the keys. Small helpers give the
// enumerations their words: the plain case breaks out of the switch to the return at the end, so a
// value outside the enumeration still yields a word.
std::string_view container_name(container_kind c) {
  switch (c) {
    case container_kind::bare: break;
    case container_kind::rmp3: return "rmp3";
    case container_kind::wave: return "wave";
  }
  return "bare";
}

// A scanned file's walk ends at the data's end, no sync or no length.
std::string_view end_name(end_kind e) {
  switch (e) {
    case end_kind::no_sync: return "no_sync";
    case end_kind::no_length: return "no_length";
    case end_kind::data_end:
    case end_kind::stopped:
    case end_kind::failed: break;
  }
  return "data_end";
}

std::string_view tag_name(tag_check t) {
  switch (t) {
    case tag_check::none: break;
    case tag_check::ok: return "ok";
    case tag_check::torn: return "torn";
    case tag_check::wrong: return "wrong";
  }
  return "none";
}

std::string_view music_name(music_check m) {
  switch (m) {
    case music_check::none: break;
    case music_check::ok: return "ok";
    case music_check::wrong: return "wrong";
  }
  return "none";
}

}  // namespace

std::string json_line(const file_outcome& o) {
  json_line_writer line;
  // On false the line ends with the head, so the default findings of a failed file are not written
  // as if they had been measured.
  if (!file_line_head(line, o.path, o.status, o.reason)) return std::move(line).finish();
  const scan_findings& s = o.found;
  line.text("container", container_name(s.found.container));
  // 0 stands for no tag; a tag found with a length of zero or less is written as 0 too.
  line.number("id3v2_size", s.found.id3v2 && s.found.id3v2_length > 0 ? s.found.id3v2_length : 0);
  line.number("first_frame", s.found.first_frame);
  line.number("data_end", s.data_end);
  line.number("frames", s.frames);
  line.text("end", end_name(s.end.kind));
  line.number("end_offset", s.end.at);
  line.boolean("last_frame_cut", s.last_frame_cut);
  line.numbers("private", s.private_bit);
  line.numbers("copyright", s.copyright);
  line.numbers("original", s.original);
  line.numbers("emphasis", s.emphasis);
  // The -1 that marks no differing frame is written as null, so a reader need not know the marker.
  if (s.first_differing < 0) {
    line.null("first_differing");
  } else {
    line.number("first_differing", s.first_differing);
  }
  line.number("crc_frames", s.crc_frames);
  line.number("crc_ok", s.crc_ok);
  line.number("crc_torn", s.crc_torn);
  line.number("crc_wrong", s.crc_wrong);
  line.number("crc_unchecked", s.crc_unchecked);
  line.text("info_tag", tag_name(s.info_tag));
  line.text("music_crc", music_name(s.music_crc));
  line.number("samples", s.samples);
  line.fixed("seconds", s.seconds, 6);
  line.number("bitrate_min", s.bitrate_min);
  line.number("bitrate_max", s.bitrate_max);
  line.number("joins", s.joins);
  line.number("joins_wrong", s.joins_wrong);
  return std::move(line).finish();
}

}  // namespace tessik
