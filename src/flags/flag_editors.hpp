// SPDX-License-Identifier: MIT
// The four flag editors. Each prints its block (title, value before, value
// after) and sets its own field of the header word in memory; the walk
// carries the result into the file.
#pragma once

#include <array>

#include "common/console.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

void edit_private_flag(int choice, header_word& word, console& con);
void edit_copyright_flag(int choice, header_word& word, console& con);
void edit_original_flag(int choice, header_word& word, console& con);
void edit_emphasis(int choice, header_word& word, console& con);

// By the order of FLAG_FIELDS, in which they run.
using flag_editor = void (*)(int choice, header_word& word, console& con);
inline constexpr std::array<flag_editor, 4> FLAG_EDITORS = {edit_private_flag, edit_copyright_flag,
                                                            edit_original_flag, edit_emphasis};

}  // namespace tessik
