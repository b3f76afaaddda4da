// SPDX-License-Identifier: MIT
// The command line of tessik-mark:
//   tessik-mark [-p V] [-c V] [-o V] [-e V] [--dry-run] [--json] [--jobs N]
//               [--wait SECONDS] [--all] [--] PATH...
// The four flag options take the values that tessik takes, the keep value
// included, as the next word; at least one is given, each at most once.
// The other options are tessik-scan's. Options may stand anywhere before
// "--".
#pragma once

#include "collection/command_line.hpp"
#include "flags/flag_fields.hpp"

namespace tessik {

struct mark_arguments : collection_arguments {
  flag_options options;
  bool dry_run = false;
};

// argv[0] is the program's name.
mark_arguments parse_mark_arguments(int argc, const char* const argv[]);

}  // namespace tessik
