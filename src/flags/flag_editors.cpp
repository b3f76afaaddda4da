// SPDX-License-Identifier: MIT
#include "flags/flag_editors.hpp"

#include "flags/flag_fields.hpp"
#include "flags/flag_lines.hpp"

namespace tessik {
namespace {

// A choice that is neither the keep value nor an index into the field's values, such as -1, leaves
// the word unchanged and prints no after line.
void edit_field(const flag_field& field, int choice, header_word& word, console& con) {
  print_line(con, field.title);
  print_line(con, texts::EDITOR_BEFORE, field.values[field_value(word, field.mask)]);
  if (choice == field.keep) {
    print_line(con, texts::EDITOR_AFTER, texts::KEPT);
  } else if (choice >= 0 && static_cast<std::size_t>(choice) < field.values.size()) {
    // The choice is both the number stored in the field and the index of its printed text, so
    // values must stay in numeric order.
    word = with_field_value(word, field.mask, static_cast<std::uint32_t>(choice));
    print_line(con, texts::EDITOR_AFTER, field.values[static_cast<std::size_t>(choice)]);
  }
}

}  // namespace

// The index ties each editor to its entry in FLAG_FIELDS; reordering that table alone would make
// an editor change another flag.
void edit_private_flag(int choice, header_word& word, console& con) { edit_field(FLAG_FIELDS[0], choice, word, con); }
void edit_copyright_flag(int choice, header_word& word, console& con) { edit_field(FLAG_FIELDS[1], choice, word, con); }
void edit_original_flag(int choice, header_word& word, console& con) { edit_field(FLAG_FIELDS[2], choice, word, con); }
void edit_emphasis(int choice, header_word& word, console& con) { edit_field(FLAG_FIELDS[3], choice, word, con); }

}  // namespace tessik
