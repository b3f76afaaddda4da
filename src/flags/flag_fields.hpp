// SPDX-License-Identifier: MIT
// The four flag fields of a frame header, in the fixed order in which the
// editors run and the report shows them: everything the option reader, the
// editors, the report and the frame walk need to know of each.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "common/texts.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

struct flag_field {
  std::string_view option;        // its option word
  header_word mask;               // its bits in the header word
  int highest;                    // the value words are "0" up to this one
  int keep;                       // the value that keeps the first frame's
  std::string_view title;         // the editor's title
  std::string_view report_label;  // the report line's start, up to the value
  std::span<const std::string_view> values;         // the editors' text of each field value
  std::span<const std::string_view> report_values;  // the report's
};

inline constexpr std::array<flag_field, 4> FLAG_FIELDS = {{
    {"-p", PRIVATE_MASK, 2, 2, "Private", "Private     = ", texts::PRIVATE_VALUES, texts::PRIVATE_VALUES},
    {"-c", COPYRIGHT_MASK, 2, 2, "Copyright", "Copyrighted = ", texts::COPYRIGHT_VALUES, texts::COPYRIGHT_VALUES},
    {"-o", ORIGINAL_MASK, 2, 2, "Original", "Original    = ", texts::ORIGINAL_VALUES, texts::ORIGINAL_VALUES},
    {"-e", EMPHASIS_MASK, 4, 4, "Emphasis", "Emphasis    = ", texts::EMPHASIS_VALUES,
     texts::EMPHASIS_REPORT_VALUES},
}};

// Which flags the command line gives, and the value chosen for each, by
// the order of FLAG_FIELDS. A kept flag still counts as given, so the walk
// copies the first frame's value into every frame.
struct flag_options {
  std::array<std::optional<int>, FLAG_FIELDS.size()> choices;
};

// The header bits that the walk copies from the edited header into every
// frame: the fields of the given flags.
constexpr header_word stamped_bits(const flag_options& options) {
  header_word bits = 0;
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i]) bits |= FLAG_FIELDS[i].mask;
  }
  return bits;
}

}  // namespace tessik
