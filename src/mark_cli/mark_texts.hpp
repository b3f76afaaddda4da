// SPDX-License-Identifier: MIT
// The fixed texts of tessik-mark. The reasons of a file that was refused
// or failed are the program's own (texts/texts.hpp), joined into one line.
#pragma once

#include <string_view>

#include "common/version.hpp"

namespace tessik::mark_texts {

#define TESSIK_MARK_USAGE                                                                                   \
  "Usage: tessik-mark [-p V] [-c V] [-o V] [-e V] [--dry-run] [--json] [--jobs N] [--wait SECONDS] [--all]" \
  " [--] PATH...\n"

inline constexpr std::string_view USAGE = TESSIK_MARK_USAGE;

inline constexpr std::string_view HELP = TESSIK_MARK_USAGE
    "Sets the flags of every frame of each file, as tessik does, for each PATH, a\n"
    "file or a folder walked recursively.\n"
    "\n"
    "  -p 0|1|2        private: clear, set, or every frame the first frame's\n"
    "  -c 0|1|2        copyright: the same\n"
    "  -o 0|1|2        original: 0 a copy, 1 an original, 2 the first frame's\n"
    "  -e 0|1|2|3|4    emphasis: none, 50/15 microseconds, reserved, CCITT J.17,\n"
    "                  or 4, the first frame's\n"
    "  --dry-run       write nothing: say what a change would do\n"
    "  --json          one JSON object a line for each file, then a summary, in\n"
    "                  place of the table\n"
    "  --jobs N        change N files at a time (default: the CPUs it may run on,\n"
    "                  at most 8)\n"
    "  --wait SECONDS  wait at most this long for another program's lock (default 10)\n"
    "  --all           take every file in the folders, not only the names that end\n"
    "                  in .mp1 .mp2 .mp3 .mpa .mpga .wav .rmp (any case)\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 when every file was changed or was already as asked (with\n"
    "--dry-run: when none would end early or be refused); 1 when a file was\n"
    "refused (no MPEG file, or a RIFF file that Tessik does not take) or its frames\n"
    "ended at a place without frame sync; 2 when a file or folder could not be\n"
    "read, entered, opened, written or locked in time, a frame had no length, a\n"
    "second Ctrl+C stopped a file, and for a usage error.\n";

#undef TESSIK_MARK_USAGE

inline constexpr std::string_view VERSION = "tessik-mark " TESSIK_VERSION "\n";

inline constexpr std::string_view PROGRAM = "tessik-mark: ";  // opens the line of a usage error

// The progress line's first word.
inline constexpr std::string_view MARKED = "Marked";
inline constexpr std::string_view SCANNED = "Scanned";

// The reason of a read that fails in a dry run, which rewrites nothing.
inline constexpr std::string_view FILE_READ_ERROR = "File read ERROR";
// The reason of a write, read or close that fails during the change: the
// program's "File rewrite failure." before its file line.
inline constexpr std::string_view FILE_REWRITE_ERROR = "File rewrite failure";
// A file that a second signal stopped between two windows of its walk.
inline constexpr std::string_view STOPPED = "Stopped: run again to finish";

}  // namespace tessik::mark_texts
