// SPDX-License-Identifier: MIT
#include "mark_cli/arguments.hpp"

#include <optional>
#include <string_view>

#include "collection/command_line.hpp"

namespace tessik {
namespace {

// The flag options by the order of FLAG_FIELDS.
constexpr std::string_view FLAG_OPTIONS[FLAG_FIELDS.size()] = {"-p", "-c", "-o", "-e"};

mark_arguments usage_error(std::string reason) {
  mark_arguments a;
  a.what = mark_arguments::action::usage_error;
  a.usage_reason = std::move(reason);
  return a;
}

// Field i's choice from its value word: one digit up to the field's
// highest value, or the one after it, which keeps the first frame's.
std::optional<flag_choice> choice_of(std::size_t i, std::string_view value) {
  const std::uint32_t keep = FLAG_FIELDS[i].highest + 1;
  if (value.size() != 1 || value[0] < '0' || static_cast<std::uint32_t>(value[0] - '0') > keep) return std::nullopt;
  const auto digit = static_cast<std::uint32_t>(value[0] - '0');
  return digit == keep ? flag_choice{choice_kind::keep} : flag_choice{choice_kind::set, digit};
}

// "0, 1 or 2", the values that field i takes.
std::string values_of(std::size_t i) {
  const std::uint32_t keep = FLAG_FIELDS[i].highest + 1;
  std::string text;
  for (std::uint32_t v = 0; v <= keep; ++v) {
    if (v > 0) text += v == keep ? " or " : ", ";
    text += std::to_string(v);
  }
  return text;
}

}  // namespace

mark_arguments parse_mark_arguments(int argc, const char* const argv[]) {
  mark_arguments a;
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
      a.what = mark_arguments::action::help;
      return a;
    }
    if (word == "--version") {
      a.what = mark_arguments::action::version;
      return a;
    }
    if (word == "--dry-run") {
      a.dry_run = true;
      continue;
    }
    if (word == "--json") {
      a.json = true;
      continue;
    }
    if (word == "--all") {
      a.all = true;
      continue;
    }
    bool flag_option = false;
    for (std::size_t f = 0; f < FLAG_FIELDS.size(); ++f) {
      if (word != FLAG_OPTIONS[f]) continue;
      flag_option = true;
      if (i + 1 >= argc) return usage_error(std::string(word) + " needs a value");
      if (a.options.choices[f].kind != choice_kind::leave) return usage_error(std::string(word) + " is given twice");
      const std::string_view value = argv[++i];
      const std::optional<flag_choice> choice = choice_of(f, value);
      if (!choice) return usage_error(std::string(word) + " takes " + values_of(f) + ": " + std::string(value));
      a.options.choices[f] = *choice;
    }
    if (flag_option) continue;
    const std::size_t equals = word.find('=');
    const std::string_view option = word.substr(0, equals);
    if (option != "--jobs" && option != "--wait") return usage_error("unknown option " + std::string(word));
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < argc) {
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
  if (stamped_bits(a.options) == 0) return usage_error(a.paths.empty() ? "" : "give at least one of -p, -c, -o and -e");
  if (a.paths.empty()) return usage_error("");
  return a;
}

}  // namespace tessik
