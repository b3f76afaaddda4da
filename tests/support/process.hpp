// SPDX-License-Identifier: MIT
// Runs a program to its end and collects what it printed, for tests that
// drive the real binary and real encoders, decoders and readers.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tessik::test {

struct process_result {
  std::string out;
  std::string err;
  int status = -1;         // the exit status as the parent sees it, 0 to 255; -1 if a signal ended it
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // it was killed for running too long
};

struct process_options {
  std::string cwd = ".";
  std::vector<std::string> environment;  // NAME=value, added to the child's
  bool close_stdout = false;             // start it with descriptor 1 closed
};

// A program started in the background, with standard input from /dev/null
// and its output collected. argv[0] is looked up on PATH.
class running_process {
 public:
  running_process(const std::vector<std::string>& argv, const process_options& options = {});
  running_process(const running_process&) = delete;
  running_process& operator=(const running_process&) = delete;
  ~running_process();  // kills it if it still runs

  pid_t pid() const { return pid_; }
  // Whether it ended within the time; its result is then kept for wait().
  bool ended_within(std::chrono::milliseconds time);
  // Whether its standard error shows text within the time, while it runs.
  bool says_within(const std::string& text, std::chrono::milliseconds time);
  // Waits for its end, killing it after the time.
  process_result wait(std::chrono::seconds time = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  int wait_status_ = 0;
  bool reaped_ = false;
  std::string out_path_, err_path_;
};

// Runs it to its end. The child starts in cwd.
process_result run_process(const std::vector<std::string>& argv, const std::string& cwd = ".");

// What a shell sees of the program's signed exit status: -3 is 253.
constexpr int seen_status(int status) { return status & 0xFF; }

bool program_exists(const std::string& name);

// For a forked child before its exec: every signal back to its default
// action and none blocked. Ignored signals and the mask survive exec, so a
// test started from a shell that ignores SIGINT (a background job, nohup)
// would otherwise start its program ignoring it too. Async-signal-safe.
void reset_signals_for_exec();

}  // namespace tessik::test
