// SPDX-License-Identifier: MIT
#include "collection/reporter.hpp"

#include <algorithm>
#include <cerrno>

#include "common/errno_text.hpp"
#include "console/process.hpp"

namespace tessik {

reporter::reporter(bool progress)
    : progress_(progress),
      // Where the results go to a file or a pipe, the line stays up: it is
      // cleared before results only when they show beside it.
      clear_for_results_(progress && standard_output_is_terminal()) {}

int reporter::result(std::string_view text) {
  const std::lock_guard<std::mutex> lock(m_);
  if (clear_for_results_) clear_locked();
  return write_standard_output(text);
}

void reporter::error_line(std::string_view text) {
  const std::lock_guard<std::mutex> lock(m_);
  clear_locked();
  write_standard_error(text);
}

int reporter::output_failed(std::string_view program, int error) {
  if (error != EPIPE) error_line(std::string(program) + "standard output: " + errno_text(error) + "\n");
  return 2;
}

void reporter::progress(const std::string& text, bool now_anyway) {
  if (!progress_) return;
  const std::lock_guard<std::mutex> lock(m_);
  const clock::time_point now = clock::now();
  if (shown_ > 0 && now - drawn_ < PROGRESS_PERIOD && !now_anyway) return;
  // A line that wrapped could not be drawn again in place: it is cut to the
  // terminal's width, less the column the cursor then stands in.
  const std::size_t columns = standard_error_columns();
  const std::string_view shown = columns > 1 ? std::string_view(text).substr(0, columns - 1) : std::string_view(text);
  std::string line = "\r" + std::string(shown);
  if (shown.size() < shown_) line.append(shown_ - shown.size(), ' ');
  write_standard_error(line);
  shown_ = std::max(shown.size(), std::size_t{1});
  drawn_ = now;
}

void reporter::clear() {
  const std::lock_guard<std::mutex> lock(m_);
  clear_locked();
}

void reporter::clear_locked() {
  if (shown_ == 0) return;
  // One string filled in place: "\r" + std::string(...) + "\r" draws a
  // false -Wrestrict from GCC 12 at -O3 (the Release build type).
  std::string blank(shown_ + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  write_standard_error(blank);
  shown_ = 0;
}

}  // namespace tessik
