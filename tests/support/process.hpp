// Runs a program to its end and collects what it printed, for tests that
// drive the real binary and real encoders, decoders and readers.
#pragma once

#include <string>
#include <vector>

namespace tessik::test {

struct process_result {
  std::string out;
  std::string err;
  int status = -1;  // the exit status as the parent sees it, 0 to 255; -1 if killed
};

// argv[0] is looked up on PATH. The child starts in cwd with standard input
// from /dev/null.
process_result run_process(const std::vector<std::string>& argv, const std::string& cwd = ".");

// What a shell sees of the program's signed exit status: -3 is 253.
constexpr int seen_status(int status) { return status & 0xFF; }

bool program_exists(const std::string& name);

}  // namespace tessik::test
