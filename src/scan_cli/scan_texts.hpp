// SPDX-License-Identifier: MIT
// The fixed texts of tessik-scan. The reasons of a file that cannot be
// scanned are the program's own (cli/texts.hpp), joined into one line.
#pragma once

#include <string_view>

#include "common/version.hpp"

namespace tessik::scan_texts {

inline constexpr std::string_view USAGE =
    "Usage: tessik-scan [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...\n";

inline constexpr std::string_view HELP =
    "Usage: tessik-scan [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...\n"
    "Scans each PATH, a file or a folder walked recursively, frame by frame: the\n"
    "flags of every frame, the frame CRCs, the Info tag's tag CRC and music CRC,\n"
    "the chain of frames and the duration. Nothing is written.\n"
    "\n"
    "  --json          one JSON object a line for each file, in place of the table\n"
    "  --jobs N        scan N files at a time (default: the CPUs it may run on, at most 8)\n"
    "  --wait SECONDS  wait at most this long for another program's lock (default 10)\n"
    "  --all           take every file in the folders, not only the names that end\n"
    "                  in .mp1 .mp2 .mp3 .mpa .mpga .wav .rmp (any case)\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "\n"
    "Exit status: 0 when every file was scanned and none has a finding; 1 when a\n"
    "file has one (flags that differ between frames, a CRC that is wrong, a joined\n"
    "part's tag that does not verify, the frame chain ending before the end of the\n"
    "data, a cut last frame) or is no MPEG file; 2 when a file or folder could not\n"
    "be read or entered, or a file was busy, and for a usage error.\n";

inline constexpr std::string_view VERSION = "tessik-scan " TESSIK_VERSION "\n";

inline constexpr std::string_view PROGRAM = "tessik-scan: ";  // opens the line of a usage error

// The reason of a read that fails during the walk: a scan rewrites nothing,
// so it is not the program's "File rewrite failure.".
inline constexpr std::string_view FILE_READ_ERROR = "File read ERROR";
// Its reason for a file that another program made shorter under the scan.
inline constexpr std::string_view FILE_SHRANK = "File became shorter during the scan";

}  // namespace tessik::scan_texts
