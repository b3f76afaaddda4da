// SPDX-License-Identifier: MIT
#include <csignal>

#include "console/process.hpp"
#include "io/bus_fault.hpp"
#include "io/posix_file.hpp"
#include "mark_cli/run.hpp"

int main(int argc, char* argv[]) {
  // A closed descriptor 1 or 2 would otherwise be given to a file that the
  // run opens, and the lines written into it would fail.
  if (!tessik::open_missing_standard_streams()) return 2;
  // A reader that goes away must not end the process while files are under
  // way: their walks finish, the rest are not started, and the run ends
  // with 2.
  std::signal(SIGPIPE, SIG_IGN);
  tessik::posix_file_system fs;
  // The program's own: it walks mapped pages, as tessik does.
  const tessik::bus_fault_handler faults;
  return tessik::run_mark(argc, argv, fs, faults.installed() ? &faults : nullptr);
}
