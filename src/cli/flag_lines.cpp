// SPDX-License-Identifier: MIT
#include "cli/flag_lines.hpp"

#include <string>
#include <string_view>

#include "cli/flag_texts.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// Builds the flag report and the editor blocks, joining each line whole before it goes to the
// console in one call. The index of a field picks both its mask in FLAG_FIELDS and its words in
// FLAG_TEXTS, so the two tables must keep the same order.
void print_line(console& con, std::string_view start, std::string_view rest = {}) {
  std::string line;
  line.reserve(start.size() + rest.size() + 1);
  line.append(start).append(rest).push_back('\n');
  con.out(line);
}

}  // namespace

void print_flag_report(header_word word, console& con) {
  con.out(texts::REPORT_TITLE);
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    print_line(con, FLAG_TEXTS[i].report_label, FLAG_TEXTS[i].report_values[field_value(word, FLAG_FIELDS[i].mask)]);
  }
}

void print_editor_block(std::size_t i, const flag_choice& choice, header_word before, console& con) {
  const flag_texts& t = FLAG_TEXTS[i];
  print_line(con, t.title);
  print_line(con, texts::EDITOR_BEFORE, t.values[field_value(before, FLAG_FIELDS[i].mask)]);
  // A set value past the end of t.values, or a choice of another kind, prints no second line.
  if (choice.kind == choice_kind::keep) {
    print_line(con, texts::EDITOR_AFTER, texts::KEPT);
  } else if (choice.kind == choice_kind::set && choice.value < t.values.size()) {
    print_line(con, texts::EDITOR_AFTER, t.values[choice.value]);
  }
}

}  // namespace tessik
