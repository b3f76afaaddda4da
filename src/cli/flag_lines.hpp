// SPDX-License-Identifier: MIT
// The lines of show mode's flag report and of change mode's editor blocks,
// each written as one message.
#pragma once

#include <cstddef>

#include "flags/flag_fields.hpp"
#include "mpeg/header_word.hpp"
#include "texts/console.hpp"

namespace tessik {

// A blank line, a title and one line per flag field.
void print_flag_report(header_word word, console& con);

// Field i's block: its title, its value in before, and the value that the
// choice gives it, or "Original" for the keep choice.
void print_editor_block(std::size_t i, const flag_choice& choice, header_word before, console& con);

}  // namespace tessik
