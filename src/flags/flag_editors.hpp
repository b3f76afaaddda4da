// The four flag editors. Each prints its block (title, value before, value
// after) and sets its own field of the header word in memory; the rewriter
// carries the result into the file.
#pragma once

#include "common/console.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

void edit_private_flag(int choice, header_word& word, console& con);
void edit_copyright_flag(int choice, header_word& word, console& con);
void edit_original_flag(int choice, header_word& word, console& con);
void edit_emphasis(int choice, header_word& word, console& con);

}  // namespace tessik
