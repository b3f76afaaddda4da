// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tessik {

// Everything written to the two standard streams while a run over a
// collection goes on, from the main thread and from the workers: one at a
// time, so that the progress line is cleared before any other line shows.
// The progress line is drawn on standard error, only where asked (where it
// is a terminal).
class reporter {
 public:
  // The progress line is drawn again at most this often.
  static constexpr std::chrono::milliseconds PROGRESS_PERIOD{100};

  explicit reporter(bool progress);

  // A result line on standard output: 0, or the errno value of the write
  // that failed.
  int result(std::string_view text);
  void error_line(std::string_view text);
  // After a result that could not be written (error): a reader that went
  // away ends the run quietly, as it ends the other programs of a
  // pipeline; any other failure says why, after program ("tessik-scan: ").
  // Gives the run's exit status, 2.
  int output_failed(std::string_view program, int error);
  // Draws the line when it is due, at once when it is not on screen or
  // when asked to.
  void progress(const std::string& text, bool now_anyway = false);
  void clear();

 private:
  using clock = std::chrono::steady_clock;
  void clear_locked();

  std::mutex m_;
  const bool progress_;
  const bool clear_for_results_;
  std::size_t shown_ = 0;  // the width of the line on screen; 0 when none is
  clock::time_point drawn_;
};

}  // namespace tessik
