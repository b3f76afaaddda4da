// SPDX-License-Identifier: MIT
#include "collection/command_line.hpp"

#include <algorithm>
#include <limits>

#include "console/process.hpp"

namespace tessik {

std::optional<unsigned> whole_number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

std::optional<std::chrono::milliseconds> seconds(std::string_view word) {
  const std::size_t point = word.find('.');
  const std::string_view whole = word.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : word.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long long milliseconds = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    milliseconds = milliseconds * 10 + (c - '0') * 1000;
    if (milliseconds > 366LL * 24 * 3600 * 1000) return std::nullopt;
  }
  long long scale = 100;
  bool beyond = false;  // a digit below the millisecond
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    if (scale > 0) {
      milliseconds += (c - '0') * scale;
      scale /= 10;
    } else if (c != '0') {
      beyond = true;
    }
  }
  return std::chrono::milliseconds(milliseconds + (beyond ? 1 : 0));
}

unsigned jobs_or_default(unsigned asked) { return asked != 0 ? asked : std::min(usable_cpus(), DEFAULT_JOBS_LIMIT); }

}  // namespace tessik
