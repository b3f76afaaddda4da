// SPDX-License-Identifier: MIT
#include "common/console.hpp"

#include <string>

#include "common/file_errors.hpp"

namespace tessik {

// Puts the file name before a message and sends the joined line to standard error in a single
// call, so it cannot be split.
void print_file_error(console& con, std::string_view file_name, int error) {
  print_file_line(con, file_name, file_errors::text(error));
}

void print_file_line(console& con, std::string_view file_name, std::string_view text) {
  std::string line(file_name);
  line += " : ";
  line += text;
  line += '\n';
  con.err(line);
}

}  // namespace tessik
