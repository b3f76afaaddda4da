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
  const auto own = [&a](int count, const char* const words[], int& i) -> std::optional<std::string> {
    const std::string_view word = words[i];
    if (word == "--dry-run") {
      a.dry_run = true;
      return std::string();
    }
    for (std::size_t f = 0; f < FLAG_FIELDS.size(); ++f) {
      if (word != FLAG_OPTIONS[f]) continue;
      if (i + 1 >= count) return std::string(word) + " needs a value";
      if (a.options.choices[f].kind != choice_kind::leave) return std::string(word) + " is given twice";
      const std::string_view value = words[++i];
      const std::optional<flag_choice> choice = choice_of(f, value);
      if (!choice) return std::string(word) + " takes " + values_of(f) + ": " + std::string(value);
      a.options.choices[f] = *choice;
      return std::string();
    }
    return std::nullopt;
  };
  parse_collection_arguments(argc, argv, a, own);
  if (a.what == collection_arguments::action::run && stamped_bits(a.options) == 0) {
    return usage_error("give at least one of -p, -c, -o and -e");
  }
  return a;
}

}  // namespace tessik
