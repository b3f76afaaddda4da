// SPDX-License-Identifier: MIT
#include "common/console.hpp"

#include <cstring>
#include <string>

#include "common/file_errors.hpp"

namespace tessik {

std::string_view file_errors::text(int error) {
  switch (error) {
    case NOT_A_REGULAR_FILE: return "Not a regular file";
    case FILE_SHRANK: return "File became shorter during the rewrite";
    default: return std::strerror(error);
  }
}

void print_file_error(console& con, std::string_view file_name, int error) {
  std::string line(file_name);
  line += " : ";
  line += file_errors::text(error);
  line += '\n';
  con.err(line);
}

}  // namespace tessik
