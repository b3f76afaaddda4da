// SPDX-License-Identifier: MIT
// The items of a collection worked on by threads, in any order, and their
// outcomes handed on in the items' order, whatever the number of threads:
// a program's output over a collection is the same with one thread or
// many.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/stop_request.hpp"

namespace tessik {

template <class Outcome>
class ordered_work {
 public:
  // Item i's outcome, or nothing when the work stopped, as stopped() asked.
  using work_function = std::function<std::optional<Outcome>(std::size_t item)>;

  // interrupted: the caller's stop, a signal that came.
  explicit ordered_work(const stop_request& interrupted) : interrupted_(interrupted) {}
  ordered_work(const ordered_work&) = delete;
  ordered_work& operator=(const ordered_work&) = delete;
  ~ordered_work() { finish(); }

  // Whether the work should stop: an outcome was refused, or the caller's
  // stop was asked. The work function asks it between its steps.
  bool stopped() const { return stop_ || interrupted_(); }
  // The outcomes made so far.
  std::size_t done() const { return done_; }

  // Starts up to jobs threads on items 0 to count - 1, as many as the
  // system gives; with not even one, this thread works every item before
  // it returns.
  void start(std::size_t count, unsigned jobs, work_function work) {
    work_ = std::move(work);
    outcomes_.resize(count);
    states_.assign(count, item_state::not_started);
    const std::size_t threads = std::min<std::size_t>(jobs, count);
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { work_items(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers_.empty()) work_items();
  }

  enum class end { all, refused, interrupted };

  // Gives take each outcome in the items' order as it is made; take's
  // false refuses it and stops the work. between is called after each
  // wake-up, at least once a period while no outcome is due. Once the
  // caller's stop is asked, no item is started, and the outcomes of those
  // under way are still handed on, in order, up to the first item that was
  // not started or that stopped without one.
  end hand_on(const std::function<bool(Outcome&)>& take, const std::function<void()>& between,
              std::chrono::milliseconds period) {
    std::size_t handed = 0;
    std::vector<Outcome> batch;
    while (handed < outcomes_.size()) {
      {
        std::unique_lock<std::mutex> lock(m_);
        const auto none_to_come = [&] { return interrupted_() && states_[handed] != item_state::started; };
        ready_.wait_for(lock, period, [&] { return outcomes_[handed].has_value() || none_to_come(); });
        if (!outcomes_[handed].has_value() && none_to_come()) return end::interrupted;
        for (std::size_t i = handed; i < outcomes_.size() && outcomes_[i]; ++i) {
          batch.push_back(std::move(*outcomes_[i]));
          outcomes_[i].reset();
        }
      }
      for (Outcome& o : batch) {
        if (!take(o)) {
          stop_ = true;
          return end::refused;
        }
      }
      handed += batch.size();
      batch.clear();
      between();
    }
    return end::all;
  }

  // Stops the threads and waits for them.
  void finish() {
    stop_ = true;
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

 private:
  void work_items() {
    for (;;) {
      const std::size_t i = next_++;
      if (i >= outcomes_.size()) return;
      {
        // Under the lock, so that the hand-on, once the stop is asked,
        // knows every item that is still to give an outcome.
        const std::lock_guard<std::mutex> lock(m_);
        if (stopped()) return;
        states_[i] = item_state::started;
      }
      std::optional<Outcome> o = work_(i);
      if (o) ++done_;
      {
        const std::lock_guard<std::mutex> lock(m_);
        if (o) {
          outcomes_[i] = std::move(o);
        } else {
          states_[i] = item_state::stopped;
        }
      }
      ready_.notify_one();
      if (!o) return;
    }
  }

  const stop_request interrupted_;
  work_function work_;
  std::mutex m_;  // guards outcomes_ and states_
  std::condition_variable ready_;
  std::vector<std::optional<Outcome>> outcomes_;
  enum class item_state : unsigned char { not_started, started, stopped };  // stopped: without an outcome
  std::vector<item_state> states_;
  std::vector<std::thread> workers_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};  // an outcome was refused, or the hand-on is over
  std::atomic<std::size_t> done_{0};
};

}  // namespace tessik
