// SPDX-License-Identifier: MIT
#pragma once

#include "common/console.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// Show mode's block: a blank line, a title and one line per flag field.
void print_flag_report(header_word word, console& con);

}  // namespace tessik
