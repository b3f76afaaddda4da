// SPDX-License-Identifier: MIT
// The four flag fields of a frame header, in the fixed order in which they
// are edited: their bits, their values, and the choices that a change takes
// for each; and the edit of the first frame's header by those choices.
#pragma once

#include <array>
#include <optional>

#include "mpeg/header_word.hpp"

namespace tessik {

struct flag_field {
  header_word mask;  // its bits in the header word
  int highest;       // the choices are 0 up to this one
  int keep;          // the choice that keeps the first frame's value
};

// Private, copyright, original, emphasis.
inline constexpr std::array<flag_field, 4> FLAG_FIELDS = {{
    {PRIVATE_MASK, 2, 2},
    {COPYRIGHT_MASK, 2, 2},
    {ORIGINAL_MASK, 2, 2},
    {EMPHASIS_MASK, 4, 4},
}};

// Which flags a change gives, and the value chosen for each, by the order
// of FLAG_FIELDS. A kept flag still counts as given, so the walk copies the
// first frame's value into every frame.
struct flag_options {
  std::array<std::optional<int>, FLAG_FIELDS.size()> choices;
};

// Whether every choice is one its field takes.
constexpr bool valid_choices(const flag_options& options) {
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i] && (*options.choices[i] < 0 || *options.choices[i] > FLAG_FIELDS[i].highest)) return false;
  }
  return true;
}

// The header bits that the walk copies from the edited header into every
// frame: the fields of the given flags.
constexpr header_word stamped_bits(const flag_options& options) {
  header_word bits = 0;
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i]) bits |= FLAG_FIELDS[i].mask;
  }
  return bits;
}

// The first frame's header with the chosen values; a keep choice leaves its
// field as it is.
constexpr header_word edited_header(header_word first, const flag_options& options) {
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    const auto& choice = options.choices[i];
    if (!choice || *choice == FLAG_FIELDS[i].keep) continue;
    first = with_field_value(first, FLAG_FIELDS[i].mask, static_cast<std::uint32_t>(*choice));
  }
  return first;
}

}  // namespace tessik
