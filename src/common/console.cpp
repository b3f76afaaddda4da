#include "common/console.hpp"

#include <cstring>
#include <string>

namespace tessik {

void print_file_error(console& con, std::string_view file_name, int error) {
  std::string line(file_name);
  line += " : ";
  line += std::strerror(error);
  line += '\n';
  con.err(line);
}

}  // namespace tessik
