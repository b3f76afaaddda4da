// SPDX-License-Identifier: MIT
// Where the program's messages go. Each call is one message, written whole
// and at once, so that standard output and standard error keep their order
// when both lead to the same place.
#pragma once

#include <string_view>

namespace tessik {

class console {
 public:
  virtual ~console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

// "<file name> : <system error text>\n" on standard error.
void print_file_error(console& con, std::string_view file_name, int error);
// "<file name> : <text>\n" on standard error.
void print_file_line(console& con, std::string_view file_name, std::string_view text);

}  // namespace tessik
