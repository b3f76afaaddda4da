// SPDX-License-Identifier: MIT
#include "mark_cli/run.hpp"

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
#include "mark_cli/arguments.hpp"
#include "mark_cli/json_lines.hpp"
#include "mark_cli/mark_texts.hpp"
#include "mark_cli/outcome.hpp"
#include "mark_cli/table.hpp"
#include "run/file_run.hpp"
#include "scan/scan.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

using clock = std::chrono::steady_clock;

// The files of the run, changed by the workers in any order and printed by
// the main thread in the files' order.
class mark_run {
 public:
  mark_run(const mark_arguments& arguments, file_system& fs, const bus_fault_handler* faults, reporter& report,
           const interruption_guard& guard)
      : arguments_(arguments),
        fs_(fs),
        faults_(faults),
        report_(report),
        second_(guard.second_request()),
        work_(guard.request()) {}

  // False when the run was stopped during the walk.
  bool collect() {
    files_ = collect_files(arguments_.paths, arguments_.all, [&](std::size_t found) {
      report_.progress(progress_line(0, found, 0));
      return !work_.stopped();
    });
    return !work_.stopped();
  }

  // Gives the exit status, or nothing once the output went away.
  std::optional<int> mark() {
    start_ = clock::now();
    report_.progress(progress_line(0, files_.size(), 0), true);
    work_.start(files_.size(), jobs_or_default(arguments_.jobs), [this](std::size_t i) { return mark_one(files_[i]); });
    std::optional<int> status = print_in_order();
    work_.finish();
    report_.clear();
    if (!status) return status;
    const std::string summary = arguments_.json ? json_summary(totals_) : summary_line(totals_, arguments_.dry_run);
    if (const int error = report_.result(summary)) return report_.output_failed(mark_texts::PROGRAM, error);
    return status;
  }

 private:
  std::string progress_line(std::uint64_t done, std::uint64_t found, std::uint64_t bytes) const {
    const double seconds = done == 0 && bytes == 0 ? 0 : std::chrono::duration<double>(clock::now() - start_).count();
    return progress_text(done, found, bytes, seconds, arguments_.dry_run ? mark_texts::SCANNED : mark_texts::MARKED);
  }

  std::optional<mark_outcome> mark_one(const collected_file& file) {
    if (file.failed) return outcome_of(file.path, file.failed, failure_stage::before_walk, arguments_.dry_run);
    std::uint64_t reported = 0;
    const auto progress = [&](std::uint64_t done, std::uint64_t) {
      bytes_ += done - reported;
      reported = done;
      return false;
    };
    const auto waiting = [&] { report_.error_line(file.path + " : " + std::string(texts::WAITING_FOR_LOCK) + "\n"); };
    const lock_wait wait = wait_at_most(arguments_.wait.count());
    // Only a second signal stops a file under way, while it waits for a
    // lock or between two windows of its walk.
    if (arguments_.dry_run) {
      scan_options options;
      options.wait = wait;
      options.waiting = waiting;
      options.stop = second_;
      options.faults = faults_;
      options.progress = [&](std::uint64_t done, std::uint64_t total) { progress(done, total); };
      options.preview = &arguments_.options;
      result<scan_findings> scanned = scan_file(file.path.c_str(), fs_, options);
      if (!scanned.ok()) return outcome_of(file.path, scanned.error(), failure_stage::before_walk, true);
      const scan_findings& s = scanned.value();
      const bool walked = s.end.kind != end_kind::stopped && s.end.kind != end_kind::failed;
      return outcome_of(file.path, walked ? s.change_end : s.end, flag_code(s.found.header), flag_code(s.edited),
                        s.change, true);
    }
    first_frame_run run = run_to_first_frame(file.path.c_str(), true, fs_, {waiting, second_, wait});
    if (run.failed) return outcome_of(file.path, run.failed, failure_stage::before_walk, false);
    const int code_before = flag_code(run.found.header);
    const change_outcome changed =
        change_frames(std::move(run), arguments_.options, {second_, progress, faults_, true});
    return outcome_of(file.path, changed.end, code_before, flag_code(changed.edited), changed.counts, false);
  }

  std::optional<int> print_in_order() {
    int status = 0;
    int write_error = 0;
    const auto end = work_.hand_on(
        [&](mark_outcome& o) {
          write_error = report_.result(arguments_.json ? json_line(o) : table_line(o));
          if (write_error != 0) return false;
          totals_.add(o);
          status = run_status(status, o);
          return true;
        },
        [&] { report_.progress(progress_line(work_.done(), files_.size(), bytes_)); }, reporter::PROGRESS_PERIOD);
    if (end == ordered_work<mark_outcome>::end::refused) {
      report_.output_failed(mark_texts::PROGRAM, write_error);
      return std::nullopt;
    }
    // Interrupted: the files under way were handed on; the signal ends
    // the process once the summary is out.
    return status;
  }

  const mark_arguments& arguments_;
  file_system& fs_;
  const bus_fault_handler* faults_;
  reporter& report_;
  const stop_request second_;
  std::vector<collected_file> files_;
  std::atomic<std::uint64_t> bytes_{0};
  clock::time_point start_;
  mark_totals totals_;
  ordered_work<mark_outcome> work_;  // last: its threads use the members above until it is gone
};

}  // namespace

int run_mark(int argc, const char* const argv[], file_system& fs, const bus_fault_handler* faults) {
  const mark_arguments arguments = parse_mark_arguments(argc, argv);
  if (const std::optional<int> answered = answer_without_run(
          arguments, {mark_texts::PROGRAM, mark_texts::USAGE, mark_texts::HELP, mark_texts::VERSION})) {
    return *answered;
  }
  // A signal is noted; the guard, gone, raises it again, which ends the
  // process as the shell expects, once the lines and the summary are out.
  const interruption_guard guard;
  reporter report(standard_error_is_terminal());
  mark_run run(arguments, fs, faults, report, guard);
  if (!arguments.json) {
    if (const int error = report.result(table_header())) return report.output_failed(mark_texts::PROGRAM, error);
  }
  if (!run.collect()) {
    report.clear();
    return 2;
  }
  return run.mark().value_or(2);
}

}  // namespace tessik
