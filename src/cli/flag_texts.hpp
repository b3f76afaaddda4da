// SPDX-License-Identifier: MIT
// How the command line names the four flag fields and how the editors and
// the report show their values, by the order of FLAG_FIELDS.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "flags/flag_fields.hpp"
#include "texts/texts.hpp"

namespace tessik {

struct flag_texts {
  std::string_view option;                   // its option word
  int keep_digit;                            // the option's value that keeps the first frame's: the highest value + 1
  std::string_view title;                    // the editor's title
  std::string_view report_label;             // the report line's start, up to the value
  std::span<const std::string_view> values;  // the editors' text of each field value
  std::span<const std::string_view> report_values;  // the report's
};

inline constexpr std::array<flag_texts, FLAG_FIELDS.size()> FLAG_TEXTS = {{
    {"-p", 2, "Private", "Private     = ", texts::PRIVATE_VALUES, texts::PRIVATE_VALUES},
    {"-c", 2, "Copyright", "Copyrighted = ", texts::COPYRIGHT_VALUES, texts::COPYRIGHT_VALUES},
    {"-o", 2, "Original", "Original    = ", texts::ORIGINAL_VALUES, texts::ORIGINAL_VALUES},
    {"-e", 4, "Emphasis", "Emphasis    = ", texts::EMPHASIS_VALUES, texts::EMPHASIS_REPORT_VALUES},
}};

}  // namespace tessik
