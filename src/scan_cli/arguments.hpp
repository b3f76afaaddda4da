// SPDX-License-Identifier: MIT
// The command line of tessik-scan:
//   tessik-scan [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...
// Options may stand anywhere before "--"; a value follows its option as the
// next word or after "=" (--jobs=4).
#pragma once

#include "collection/command_line.hpp"

namespace tessik {

// tessik-scan takes no option of its own.
struct scan_arguments : collection_arguments {};

// argv[0] is the program's name.
scan_arguments parse_scan_arguments(int argc, const char* const argv[]);

}  // namespace tessik
