// SPDX-License-Identifier: MIT
#include "scan_cli/run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "collection/collect_files.hpp"
#include "collection/command_line.hpp"
#include "collection/ordered_work.hpp"
#include "collection/progress.hpp"
#include "collection/reporter.hpp"
#include "console/process.hpp"
#include "console/signals.hpp"
#include "scan_cli/arguments.hpp"
#include "scan_cli/json_lines.hpp"
#include "scan_cli/outcome.hpp"
#include "scan_cli/scan_texts.hpp"
#include "scan_cli/table.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

using clock = std::chrono::steady_clock;

// The files of the run, scanned by the workers in any order and printed
// by the main thread in the files' order.
class scan_run {
 public:
  scan_run(const scan_arguments& arguments, file_system& fs, const bus_fault_handler* faults, reporter& report,
           const stop_request& interrupted)
      : arguments_(arguments), fs_(fs), faults_(faults), report_(report), work_(interrupted) {}

  // False when the run was stopped during the walk.
  bool collect() {
    files_ = collect_files(arguments_.paths, arguments_.all, [&](std::size_t found) {
      report_.progress(progress_text(0, found, 0, 0));
      return !work_.stopped();
    });
    return !work_.stopped();
  }

  // Gives the exit status, or nothing once the output went away (ended
  // quietly) or a signal stopped the run.
  std::optional<int> scan() {
    start_ = clock::now();
    // The walk's count, which the line may not have shown whole.
    report_.progress(progress_text(0, files_.size(), 0, 0), true);
    work_.start(files_.size(), jobs_or_default(arguments_.jobs), [this](std::size_t i) { return scan_one(files_[i]); });
    std::optional<int> status = print_in_order();
    work_.finish();
    report_.clear();
    return status;
  }

 private:
  std::optional<file_outcome> scan_one(const collected_file& file) {
    if (file.failed) return outcome_of(file.path, file.failed);
    std::uint64_t reported = 0;
    scan_options options;
    options.wait = wait_at_most(arguments_.wait.count());
    options.waiting = [&] { report_.error_line(file.path + " : " + std::string(texts::WAITING_FOR_LOCK) + "\n"); };
    options.stop = {[](void* work) { return static_cast<const ordered_work<file_outcome>*>(work)->stopped(); }, &work_};
    options.faults = faults_;
    options.progress = [&](std::uint64_t done, std::uint64_t) {
      bytes_ += done - reported;
      reported = done;
    };
    result<scan_findings> scanned = scan_file(file.path.c_str(), fs_, options);
    const bool stopped =
        scanned.ok() ? scanned.value().end.kind == end_kind::stopped : scanned.error().kind == failure_kind::stopped;
    if (stopped) return std::nullopt;
    return outcome_of(file.path, scanned);
  }

  std::optional<int> print_in_order() {
    int status = 0;
    int write_error = 0;
    const auto end = work_.hand_on(
        [&](file_outcome& o) {
          write_error = report_.result(arguments_.json ? json_line(o) : table_line(o));
          if (write_error != 0) return false;
          status = run_status(status, o);
          totals_.count(o);
          return true;
        },
        [&] {
          report_.progress(progress_text(work_.done(), files_.size(), bytes_,
                                         std::chrono::duration<double>(clock::now() - start_).count()));
        },
        reporter::PROGRESS_PERIOD);
    switch (end) {
      case ordered_work<file_outcome>::end::interrupted: return std::nullopt;
      case ordered_work<file_outcome>::end::refused: return report_.output_failed(scan_texts::PROGRAM, write_error);
      case ordered_work<file_outcome>::end::all: break;
    }
    // The table ends with the totals; JSON lines stay one a file.
    if (!arguments_.json) {
      if (const int error = report_.result(table_summary(totals_)))
        return report_.output_failed(scan_texts::PROGRAM, error);
    }
    return status;
  }

  const scan_arguments& arguments_;
  file_system& fs_;
  const bus_fault_handler* faults_;
  reporter& report_;
  std::vector<collected_file> files_;
  std::atomic<std::uint64_t> bytes_{0};
  run_totals totals_;
  clock::time_point start_;
  ordered_work<file_outcome> work_;  // last: its threads use the members above until it is gone
};

}  // namespace

int run_scan(int argc, const char* const argv[], file_system& fs, const bus_fault_handler* faults) {
  const scan_arguments arguments = parse_scan_arguments(argc, argv);
  if (const std::optional<int> answered = answer_without_run(
          arguments, {scan_texts::PROGRAM, scan_texts::USAGE, scan_texts::HELP, scan_texts::VERSION})) {
    return *answered;
  }
  // Ctrl+C is noted; the threads stop between two blocks, and the guard,
  // gone, raises it again, which ends the process as the shell expects.
  const interruption_guard guard;
  reporter report(standard_error_is_terminal());
  scan_run run(arguments, fs, faults, report, guard.request());
  if (!arguments.json) {
    if (const int error = report.result(table_header())) return report.output_failed(scan_texts::PROGRAM, error);
  }
  if (!run.collect()) {
    report.clear();
    return 2;
  }
  return run.scan().value_or(2);
}

}  // namespace tessik
