// SPDX-License-Identifier: MIT
// One line of the report or an editor block: its parts and a line feed,
// written as one message.
#pragma once

#include <string>
#include <string_view>

#include "common/console.hpp"

namespace tessik {

inline void print_line(console& con, std::string_view start, std::string_view rest = {}) {
  std::string line;
  line.reserve(start.size() + rest.size() + 1);
  line.append(start).append(rest).push_back('\n');
  con.out(line);
}

}  // namespace tessik
