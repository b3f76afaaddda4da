// SPDX-License-Identifier: MIT
#include "scan_cli/arguments.hpp"

#include <optional>
#include <string_view>

#include "collection/command_line.hpp"

namespace tessik {
namespace {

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
  if (a.paths.empty()) return usage_error("");
  return a;
}

}  // namespace tessik
