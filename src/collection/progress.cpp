// SPDX-License-Identifier: MIT
#include "collection/progress.hpp"

#include <cstdio>

namespace tessik {
namespace {

// Decimal units, as disks and rates are given: 1 kB is 1000 bytes.
std::string bytes_text(double bytes) {
  static constexpr const char* UNITS[] = {"B", "kB", "MB", "GB", "TB", "PB"};
  std::size_t unit = 0;
  // Stops at the last unit, so a larger count stays in PB. 1500000 is divided twice and gives "1.5
  // MB".
  while (bytes >= 1000 && unit + 1 < sizeof UNITS / sizeof UNITS[0]) {
    bytes /= 1000;
    ++unit;
  }
  char text[32];
  // Plain bytes get no decimal, the larger units one.
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, UNITS[unit]);
  return text;
}

}  // namespace

std::string progress_text(std::uint64_t files_done, std::uint64_t files_found, std::uint64_t bytes, double seconds,
                          std::string_view done_word) {
  std::string text = std::string(done_word) + " " + std::to_string(files_done) + " of " + std::to_string(files_found) +
                     " files, " + bytes_text(static_cast<double>(bytes));
  // With no time elapsed the rate is left out, which also avoids a division by zero.
  if (seconds > 0) text += ", " + bytes_text(static_cast<double>(bytes) / seconds) + "/s";
  return text;
}

}  // namespace tessik
