// SPDX-License-Identifier: MIT
#include "scan_cli/arguments.hpp"

#include <limits>
#include <optional>
#include <string_view>

namespace tessik {
namespace {

// Decimal digits alone: no sign, no blank. Nothing when out of range.
std::optional<unsigned> whole_number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    // The bound is tested after each digit, so the next multiplication by ten starts from a value
    // that fits unsigned. Tested only after the loop, a long row of digits could wrap round to a
    // small number and pass.
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

// Seconds as digits with an optional fraction ("10", "0.2", ".5"), to the
// millisecond, a part of one counting as a whole; at most a year.
std::optional<std::chrono::milliseconds> seconds(std::string_view word) {
  // Without a point, find gives npos: whole is then the entire word and fraction is empty. A
  // second point stays in fraction and fails its digit test. "5." is taken as 5 seconds, "." alone
  // is refused.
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
    // scale runs 100, 10, 1 and then 0, so three digits count: "0.2" adds 200. In "0.0001" the
    // fourth digit only sets beyond, and the result is 1 ms rather than 0.
    if (scale > 0) {
      milliseconds += (c - '0') * scale;
      scale /= 10;
    } else if (c != '0') {
      beyond = true;
    }
  }
  return std::chrono::milliseconds(milliseconds + (beyond ? 1 : 0));
}

// Starts from fresh arguments, so options and paths parsed before the error are dropped.
scan_arguments usage_error(std::string reason) {
  scan_arguments a;
  a.what = scan_arguments::action::usage_error;
  a.usage_reason = std::move(reason);
  return a;
}

}  // namespace

scan_arguments parse_scan_arguments(int argc, const char* const argv[]) {
  scan_arguments a;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A lone "-" is a name, as it is to most tools that take files.
    if (options_end || word.size() < 2 || word[0] != '-') {
      a.paths.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    // Returns at once: words after it are not looked at, but a bad option before it has already
    // ended the parse as a usage error.
    if (word == "-h" || word == "--help") {
      a.what = scan_arguments::action::help;
      return a;
    }
    if (word == "--version") {
      a.what = scan_arguments::action::version;
      return a;
    }
    if (word == "--json") {
      a.json = true;
      continue;
    }
    if (word == "--all") {
      a.all = true;
      continue;
    }
    const std::size_t equals = word.find('=');
    const std::string_view option = word.substr(0, equals);
    // Refused before a value is looked for, so an unknown option never takes the next word.
    // "--json=1" ends here too, since only the bare word matches above.
    if (option != "--jobs" && option != "--wait") return usage_error("unknown option " + std::string(word));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      // Takes the next word whatever it looks like, even "--" or one with a leading dash; the
      // tests of the value below then refuse it.
      value = argv[++i];
    } else {
      return usage_error(std::string(option) + " needs a value");
    }
    if (option == "--jobs") {
      const std::optional<unsigned> jobs = whole_number(value);
      if (!jobs || *jobs == 0) return usage_error("--jobs takes a whole number from 1: " + std::string(value));
      a.jobs = *jobs;
    } else {
      const std::optional<std::chrono::milliseconds> wait = seconds(value);
      if (!wait) return usage_error("--wait takes a number of seconds: " + std::string(value));
      a.wait = *wait;
    }
  }
  if (a.paths.empty()) return usage_error("");
  return a;
}

}  // namespace tessik
