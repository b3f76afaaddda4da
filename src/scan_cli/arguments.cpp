// SPDX-License-Identifier: MIT
#include "scan_cli/arguments.hpp"

namespace tessik {

// Parsing is left wholly to the shared collection parser, which fills a.
scan_arguments parse_scan_arguments(int argc, const char* const argv[]) {
  scan_arguments a;
  parse_collection_arguments(argc, argv, a, {});
  return a;
}

}  // namespace tessik
