// SPDX-License-Identifier: MIT
#include "collection/command_line.hpp"

#include <algorithm>
#include <limits>

#include "console/process.hpp"

namespace tessik {
namespace {

// Turns argv into a collection_arguments in one pass, then answers the command lines that ask for
// no run. The parser records its verdict in what and returns at the first word that settles it;
// answer_without_run reads that verdict, so parsing has to come first. The number readers give
// nothing for a word they refuse, and the parser makes a usage error of it.
void usage_error(collection_arguments& a, std::string reason) {
  a.what = collection_arguments::action::usage_error;
  a.usage_reason = std::move(reason);
}

}  // namespace

void parse_collection_arguments(int argc, const char* const argv[], collection_arguments& a, const own_options& own) {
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
    if (word == "-h" || word == "--help") {
      a.what = collection_arguments::action::help;
      return;
    }
    if (word == "--version") {
      a.what = collection_arguments::action::version;
      return;
    }
    if (word == "--json") {
      a.json = true;
      continue;
    }
    if (word == "--all") {
      a.all = true;
      continue;
    }
    // An empty own is skipped, since calling an empty std::function throws. It is asked before
    // --jobs and --wait are looked at, and moves i itself past the values it took; the loop's ++i
    // then steps to the next word.
    if (const std::optional<std::string> wrong = own ? own(argc, argv, i) : std::nullopt) {
      if (!wrong->empty()) return usage_error(a, *wrong);
      continue;
    }
    // Without "=", equals is npos and substr keeps the whole word. "--jobs=" gives an empty value,
    // which both number readers refuse.
    const std::size_t equals = word.find('=');
    const std::string_view option = word.substr(0, equals);
    if (option != "--jobs" && option != "--wait") return usage_error(a, "unknown option " + std::string(word));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next word is the value whatever it looks like: "--jobs --all" fails on "--all" as a
      // number.
      value = argv[++i];
    } else {
      return usage_error(a, std::string(option) + " needs a value");
    }
    if (option == "--jobs") {
      const std::optional<unsigned> jobs = whole_number(value);
      if (!jobs || *jobs == 0) return usage_error(a, "--jobs takes a whole number from 1: " + std::string(value));
      a.jobs = *jobs;
    } else {
      const std::optional<std::chrono::milliseconds> wait = seconds(value);
      if (!wait) return usage_error(a, "--wait takes a number of seconds: " + std::string(value));
      a.wait = *wait;
    }
  }
  // The empty reason makes answer_without_run print the usage alone.
  if (a.paths.empty()) usage_error(a, "");
}

std::optional<int> answer_without_run(const collection_arguments& a, const program_texts& texts) {
  switch (a.what) {
    case collection_arguments::action::help: return write_standard_output(texts.help) == 0 ? 0 : 2;
    case collection_arguments::action::version: return write_standard_output(texts.version) == 0 ? 0 : 2;
    case collection_arguments::action::usage_error: {
      std::string text;
      if (!a.usage_reason.empty()) text = std::string(texts.program) + a.usage_reason + "\n";
      text += texts.usage;
      write_standard_error(text);
      return 2;
    }
    case collection_arguments::action::run: break;
  }
  return std::nullopt;
}

std::optional<unsigned> whole_number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  unsigned long long value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so value is still small enough that the next multiplication by 10
    // cannot overflow.
    if (value > std::numeric_limits<unsigned>::max()) return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

std::optional<std::chrono::milliseconds> seconds(std::string_view word) {
  const std::size_t point = word.find('.');
  const std::string_view whole = word.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : word.substr(point + 1);
  // Refuses "" and "." but lets ".5" and "5." through. A second point falls into the fraction and
  // is refused there as no digit.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  long long milliseconds = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    // Kept in milliseconds from the start: "12" goes 1000, then 12000. The limit of 366 days,
    // tested at each digit, also keeps a long word from overflowing.
    milliseconds = milliseconds * 10 + (c - '0') * 1000;
    if (milliseconds > 366LL * 24 * 3600 * 1000) return std::nullopt;
  }
  long long scale = 100;
  bool beyond = false;  // a digit below the millisecond
  for (const char c : fraction) {
    if (c < '0' || c > '9') return std::nullopt;
    // The scale runs 100, 10, 1, then 0 by integer division, so later digits only decide the
    // rounding up: "0.0001" gives 1 ms, not 0.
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
