// SPDX-License-Identifier: MIT
#include "common/console.hpp"

#include <string>

#include "common/file_errors.hpp"

namespace tessik {

void print_file_error(console& con, std::string_view file_name, int error) {
  std::string line(file_name);
  line += " : ";
  line += file_errors::text(error);
  line += '\n';
  con.err(line);
}

}  // namespace tessik
