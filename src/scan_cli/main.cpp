// SPDX-License-Identifier: MIT
#include "console/process.hpp"
#include "io/bus_fault.hpp"
#include "io/posix_file.hpp"
#include "scan_cli/run.hpp"

int main(int argc, char* argv[]) {
  // A closed descriptor 1 or 2 would otherwise be given to a file that the
  // scan opens, and the lines written into it would fail.
  if (!tessik::open_missing_standard_streams()) return 2;
  tessik::posix_file_system fs;
  // The program's own: it reads through mapped pages, as tessik walks them.
  const tessik::bus_fault_handler faults;
  return tessik::run_scan(argc, argv, fs, faults.installed() ? &faults : nullptr);
}
