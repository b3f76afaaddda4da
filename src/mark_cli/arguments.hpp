// SPDX-License-Identifier: MIT
// The command line of tessik-mark:
//   tessik-mark [-p V] [-c V] [-o V] [-e V] [--dry-run] [--json] [--jobs N]
//               [--wait SECONDS] [--all] [--] PATH...
// The four flag options take the values that tessik takes, the keep value
// included, as the next word; at least one is given, each at most once.
// The other options are tessik-scan's. Options may stand anywhere before
// "--".
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "flags/flag_fields.hpp"

namespace tessik {

struct mark_arguments {
  enum class action { mark, help, version, usage_error };
  action what = action::mark;
  std::string usage_reason;  // for usage_error: what was wrong; empty when no PATH was given
  flag_options options;
  bool dry_run = false;
  bool json = false;
  bool all = false;
  unsigned jobs = 0;  // 0: the default
  std::chrono::milliseconds wait{10000};
  std::vector<std::string> paths;
};

// argv[0] is the program's name.
mark_arguments parse_mark_arguments(int argc, const char* const argv[]);

}  // namespace tessik
