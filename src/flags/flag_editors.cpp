#include "flags/flag_editors.hpp"

#include <span>
#include <string_view>

#include "common/texts.hpp"
#include "flags/flag_options.hpp"

namespace tessik {
namespace {

struct editable_field {
  header_word mask;
  int keep_choice;
  std::string_view title;
  std::span<const std::string_view> before;  // by value
  std::span<const std::string_view> after;   // by value
};

void edit_field(const editable_field& field, int choice, header_word& word, console& con) {
  con.out(field.title);
  con.out(field.before[field_value(word, field.mask)]);
  if (choice == field.keep_choice) {
    con.out(texts::NEW_KEPT);
  } else if (choice >= 0 && static_cast<std::size_t>(choice) < field.after.size()) {
    word = with_field_value(word, field.mask, static_cast<std::uint32_t>(choice));
    con.out(field.after[static_cast<std::size_t>(choice)]);
  }
}

}  // namespace

void edit_private_flag(int choice, header_word& word, console& con) {
  edit_field({PRIVATE_MASK, KEEP_BIT, texts::PRIVATE_TITLE, texts::PRIVATE_BEFORE, texts::PRIVATE_AFTER},
             choice, word, con);
}

void edit_copyright_flag(int choice, header_word& word, console& con) {
  edit_field({COPYRIGHT_MASK, KEEP_BIT, texts::COPYRIGHT_TITLE, texts::COPYRIGHT_BEFORE,
              texts::COPYRIGHT_AFTER},
             choice, word, con);
}

void edit_original_flag(int choice, header_word& word, console& con) {
  edit_field({ORIGINAL_MASK, KEEP_BIT, texts::ORIGINAL_TITLE, texts::ORIGINAL_BEFORE,
              texts::ORIGINAL_AFTER},
             choice, word, con);
}

void edit_emphasis(int choice, header_word& word, console& con) {
  edit_field({EMPHASIS_MASK, KEEP_EMPHASIS, texts::EMPHASIS_TITLE, texts::EMPHASIS_BEFORE,
              texts::EMPHASIS_AFTER},
             choice, word, con);
}

}  // namespace tessik
