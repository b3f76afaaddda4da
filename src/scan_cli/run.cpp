// SPDX-License-Identifier: MIT
#include "scan_cli/run.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/signals.hpp"
#include "scan_cli/arguments.hpp"
#include "scan_cli/collection.hpp"
#include "scan_cli/json_lines.hpp"
#include "scan_cli/outcome.hpp"
#include "scan_cli/progress.hpp"
#include "scan_cli/scan_texts.hpp"
#include "scan_cli/standard_streams.hpp"
#include "scan_cli/table.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

using clock = std::chrono::steady_clock;

// At most this many threads by default: beyond it a disk, not the CPUs,
// sets the pace.
constexpr unsigned DEFAULT_JOBS_LIMIT = 8;
// The progress line is drawn again at most this often.
constexpr auto PROGRESS_PERIOD = std::chrono::milliseconds(100);

// Everything written to the two streams while the run goes on, from the
// main thread and from the workers: one at a time, so that the progress
// line is cleared before any other line shows.
class reporter {
 public:
  explicit reporter(bool progress)
      : progress_(progress),
        // Where the results go to a file or a pipe, the line stays up:
        // it is cleared before results only when they show beside it.
        clear_for_results_(progress && scan_system::standard_output_is_terminal()) {}

  int result(std::string_view text) {
    const std::lock_guard<std::mutex> lock(m_);
    if (clear_for_results_) clear_locked();
    return scan_system::write_standard_output(text);
  }

  void error_line(std::string_view text) {
    const std::lock_guard<std::mutex> lock(m_);
    clear_locked();
    scan_system::write_standard_error(text);
  }

  // Draws the line when it is due, at once when it is not on screen or
  // when asked to.
  void progress(const std::string& text, bool now_anyway = false) {
    if (!progress_) return;
    const std::lock_guard<std::mutex> lock(m_);
    const clock::time_point now = clock::now();
    if (shown_ > 0 && now - drawn_ < PROGRESS_PERIOD && !now_anyway) return;
    // A line that wrapped could not be drawn again in place: it is cut to
    // the terminal's width, less the column the cursor then stands in.
    const std::size_t columns = scan_system::standard_error_columns();
    const std::string_view shown = columns > 1 ? std::string_view(text).substr(0, columns - 1) : std::string_view(text);
    std::string line = "\r" + std::string(shown);
    if (shown.size() < shown_) line.append(shown_ - shown.size(), ' ');
    scan_system::write_standard_error(line);
    shown_ = std::max(shown.size(), std::size_t{1});
    drawn_ = now;
  }

  void clear() {
    const std::lock_guard<std::mutex> lock(m_);
    clear_locked();
  }

 private:
  void clear_locked() {
    if (shown_ == 0) return;
    // One string filled in place: "\r" + std::string(...) + "\r" draws a
    // false -Wrestrict from GCC 12 at -O3 (the Release build type).
    std::string blank(shown_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    scan_system::write_standard_error(blank);
    shown_ = 0;
  }

  std::mutex m_;
  const bool progress_;
  const bool clear_for_results_;
  std::size_t shown_ = 0;  // the width of the line on screen; 0 when none is
  clock::time_point drawn_;
};

// A reader that went away ends the run quietly, as it ends the other
// programs of a pipeline; any other failure to write says why.
int output_failed(reporter& report, int error) {
  if (error != EPIPE) {
    report.error_line(std::string(scan_texts::PROGRAM) + "standard output: " + file_error_text(error) + "\n");
  }
  return 2;
}

// The files of the run and their outcomes, which the workers fill in any
// order and the main thread prints in the files' order.
class scan_run {
 public:
  scan_run(const scan_arguments& arguments, file_system& fs, const bus_fault_handler* faults, reporter& report,
           const stop_request& interrupted)
      : arguments_(arguments), fs_(fs), faults_(faults), report_(report), interrupted_(interrupted) {}

  // False when the run was stopped during the walk.
  bool collect() {
    files_ = collect_files(arguments_.paths, arguments_.all, [&](std::size_t found) {
      report_.progress(progress_text(0, found, 0, 0));
      return !stopped();
    });
    outcomes_.resize(files_.size());
    return !stopped();
  }

  // Gives the exit status, or nothing once the output went away (ended
  // quietly) or a signal stopped the run.
  std::optional<int> scan() {
    start_ = clock::now();
    // The walk's count, which the line may not have shown whole.
    report_.progress(progress_text(0, files_.size(), 0, 0), true);
    start_workers();
    std::optional<int> status = print_in_order();
    stop_ = true;
    for (std::thread& t : workers_) t.join();
    report_.clear();
    return status;
  }

 private:
  bool stopped() const { return stop_ || interrupted_(); }

  void start_workers() {
    unsigned jobs = arguments_.jobs;
    if (jobs == 0) jobs = std::min(scan_system::usable_cpus(), DEFAULT_JOBS_LIMIT);
    const std::size_t count = std::min<std::size_t>(jobs, files_.size());
    for (std::size_t i = 0; i < count; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;  // as many as the system gives
      }
    }
    // Not even one: the main thread scans them all before it prints.
    if (workers_.empty()) work();
  }

  void work() {
    for (;;) {
      const std::size_t i = next_++;
      if (i >= files_.size() || stopped()) return;
      std::optional<file_outcome> o = scan_one(files_[i]);
      if (!o) return;  // stopped
      ++done_;
      {
        const std::lock_guard<std::mutex> lock(m_);
        outcomes_[i] = std::move(o);
      }
      ready_.notify_one();
    }
  }

  std::optional<file_outcome> scan_one(const collected_file& file) {
    if (file.failed) return outcome_of(file.path, *file.failed);
    std::uint64_t reported = 0;
    scan_options options;
    options.wait = wait_at_most(arguments_.wait.count());
    options.waiting = [&] { report_.error_line(file.path + " : " + std::string(texts::WAITING_FOR_LOCK) + "\n"); };
    options.stop = {[](void* run) { return static_cast<const scan_run*>(run)->stopped(); }, this};
    options.faults = faults_;
    options.progress = [&](std::uint64_t done, std::uint64_t) {
      bytes_ += done - reported;
      reported = done;
    };
    result<scan_findings> scanned = scan_file(file.path.c_str(), fs_, options);
    if (!scanned.ok() && scanned.error().kind == failure_kind::interrupted) return std::nullopt;
    return outcome_of(file.path, scanned);
  }

  std::optional<int> print_in_order() {
    int status = 0;
    std::size_t printed = 0;
    std::vector<file_outcome> batch;
    while (printed < files_.size()) {
      {
        std::unique_lock<std::mutex> lock(m_);
        ready_.wait_for(lock, PROGRESS_PERIOD, [&] { return outcomes_[printed].has_value() || interrupted_(); });
        if (interrupted_()) return std::nullopt;
        for (std::size_t i = printed; i < files_.size() && outcomes_[i]; ++i) {
          batch.push_back(std::move(*outcomes_[i]));
          outcomes_[i].reset();
        }
      }
      for (const file_outcome& o : batch) {
        const int error = report_.result(arguments_.json ? json_line(o) : table_line(o));
        if (error != 0) {
          stop_ = true;
          return output_failed(report_, error);
        }
        status = run_status(status, o);
      }
      printed += batch.size();
      batch.clear();
      report_.progress(
          progress_text(done_, files_.size(), bytes_, std::chrono::duration<double>(clock::now() - start_).count()));
    }
    return status;
  }

  const scan_arguments& arguments_;
  file_system& fs_;
  const bus_fault_handler* faults_;
  reporter& report_;
  const stop_request interrupted_;
  std::vector<collected_file> files_;

  std::mutex m_;  // guards outcomes_
  std::condition_variable ready_;
  std::vector<std::optional<file_outcome>> outcomes_;
  std::vector<std::thread> workers_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> done_{0};
  std::atomic<std::uint64_t> bytes_{0};
  clock::time_point start_;
};

int usage_error(const scan_arguments& a) {
  std::string text;
  if (!a.usage_reason.empty()) text = std::string(scan_texts::PROGRAM) + a.usage_reason + "\n";
  text += scan_texts::USAGE;
  scan_system::write_standard_error(text);
  return 2;
}

}  // namespace

int run_scan(int argc, const char* const argv[], file_system& fs, const bus_fault_handler* faults) {
  const scan_arguments arguments = parse_scan_arguments(argc, argv);
  switch (arguments.what) {
    case scan_arguments::action::help: return scan_system::write_standard_output(scan_texts::HELP) == 0 ? 0 : 2;
    case scan_arguments::action::version: return scan_system::write_standard_output(scan_texts::VERSION) == 0 ? 0 : 2;
    case scan_arguments::action::usage_error: return usage_error(arguments);
    case scan_arguments::action::scan: break;
  }
  // Ctrl+C is noted; the threads stop between two blocks, and the guard,
  // gone, raises it again, which ends the process as the shell expects.
  const interruption_guard guard;
  reporter report(scan_system::standard_error_is_terminal());
  scan_run run(arguments, fs, faults, report, guard.request());
  if (!arguments.json) {
    if (const int error = report.result(table_header())) return output_failed(report, error);
  }
  if (!run.collect()) {
    report.clear();
    return 2;
  }
  return run.scan().value_or(2);
}

}  // namespace tessik
