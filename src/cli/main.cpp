// SPDX-License-Identifier: MIT
#include "cli/driver.hpp"
#include "cli/exit_status.hpp"
#include "cli/posix_console.hpp"
#include "io/posix_file.hpp"

int main(int argc, char* argv[]) {
  // Without its standard streams the tool cannot run safely, nor say why.
  if (!tessik::open_missing_standard_streams()) return tessik::exit_status::CANNOT_READ;
  tessik::posix_console con;
  tessik::posix_file_system fs;
  return tessik::run_tessik(argc, argv, con, fs);
}
