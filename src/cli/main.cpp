// SPDX-License-Identifier: MIT
#include "cli/driver.hpp"
#include "console/process.hpp"
#include "console/standard_console.hpp"
#include "io/bus_fault.hpp"
#include "io/posix_file.hpp"
#include "texts/exit_status.hpp"

int main(int argc, char* argv[]) {
  // Without its standard streams the tool cannot run safely, nor say why.
  if (!tessik::open_missing_standard_streams()) return tessik::exit_status::CANNOT_READ;
  tessik::standard_console con;
  tessik::posix_file_system fs;
#ifdef TESSIK_COPYING_WALK
  // A build for the tests of the copying walk, which the library takes.
  return tessik::run_tessik(argc, argv, con, fs);
#else
  // The program's own: the walk stores into mapped pages.
  const tessik::bus_fault_handler faults;
  return tessik::run_tessik(argc, argv, con, fs, faults.installed() ? &faults : nullptr);
#endif
}
