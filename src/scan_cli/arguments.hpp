// SPDX-License-Identifier: MIT
// The command line of tessik-scan:
//   tessik-scan [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...
// Options may stand anywhere before "--"; a value follows its option as the
// next word or after "=" (--jobs=4).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tessik {

struct scan_arguments {
  enum class action { scan, help, version, usage_error };
  action what = action::scan;
  std::string usage_reason;  // for usage_error: what was wrong; empty when no PATH was given
  bool json = false;
  bool all = false;
  unsigned jobs = 0;  // 0: the default
  std::chrono::milliseconds wait{10000};
  std::vector<std::string> paths;
};

// argv[0] is the program's name.
scan_arguments parse_scan_arguments(int argc, const char* const argv[]);

}  // namespace tessik
