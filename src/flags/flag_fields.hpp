// SPDX-License-Identifier: MIT
// The four flag fields of a frame header, in the fixed order in which they
// are edited: their bits, their values, and the choices that a change takes
// for each; and the edit of the first frame's header by those choices.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/header_word.hpp"

namespace tessik {

struct flag_field {
  header_word mask;       // its bits in the header word
  std::uint32_t highest;  // the highest value that a change may set
};

// Private, copyright, original, emphasis.
inline constexpr std::array<flag_field, 4> FLAG_FIELDS = {{
    {PRIVATE_MASK, 1},
    {COPYRIGHT_MASK, 1},
    {ORIGINAL_MASK, 1},
    {EMPHASIS_MASK, 3},
}};

// What a change does with one field: leave every frame's own value, set a
// value in every frame, or give every frame the first frame's value.
enum class choice_kind { leave, set, keep };
struct flag_choice {
  choice_kind kind = choice_kind::leave;
  std::uint32_t value = 0;  // with set
};

// The choice for each field, by the order of FLAG_FIELDS. A kept field
// still counts as given, so the walk copies the first frame's value into
// every frame.
struct flag_options {
  std::array<flag_choice, FLAG_FIELDS.size()> choices;
};

// The header bits that the walk copies from the edited header into every
// frame: the fields of the given flags.
constexpr header_word stamped_bits(const flag_options& options) {
  header_word bits = 0;
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i].kind != choice_kind::leave) bits |= FLAG_FIELDS[i].mask;
  }
  return bits;
}

// The first frame's header with the values set; a keep choice leaves its
// field as it is.
constexpr header_word edited_header(header_word first, const flag_options& options) {
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i].kind != choice_kind::set) continue;
    first = with_field_value(first, FLAG_FIELDS[i].mask, options.choices[i].value);
  }
  return first;
}

}  // namespace tessik
