// SPDX-License-Identifier: MIT
#include "console/signals.hpp"

#include <atomic>
#include <csignal>

#if !defined(_WIN32)
#include <signal.h>
#endif

namespace tessik {
namespace {

// Read by every thread that asks the stop request (tessik-scan's workers);
// a lock-free atomic is one that a signal handler may store to.
std::atomic<int> noted_signal{0};
std::atomic<int> noted_count{0};  // how many came
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_signal(int signal) {
  noted_signal = signal;
  ++noted_count;
}

#ifdef SIGHUP
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM};
#endif
constexpr int HELD_COUNT = sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0];

#if defined(_WIN32)
// Windows has signal() alone.
using earlier_action = void (*)(int);
earlier_action earlier[HELD_COUNT];
bool installed[HELD_COUNT];

void hold(int i) {
  earlier[i] = std::signal(HELD_SIGNALS[i], note_signal);
  installed[i] = earlier[i] != SIG_ERR;
  // A signal that the caller ignores stays ignored.
  if (installed[i] && earlier[i] == SIG_IGN) std::signal(HELD_SIGNALS[i], SIG_IGN);
}
void give_back(int i) {
  if (installed[i]) std::signal(HELD_SIGNALS[i], earlier[i]);
}
#else
struct sigaction earlier[HELD_COUNT];
bool installed[HELD_COUNT];

// A signal that the caller ignores (nohup, a background job) stays ignored,
// and is never handled, not even for a moment. Where the system refuses a
// handler, that signal is not held off, and its earlier action is left as
// it is.
void hold(int i) {
  installed[i] = false;
  if (::sigaction(HELD_SIGNALS[i], nullptr, &earlier[i]) != 0 || earlier[i].sa_handler == SIG_IGN) return;
  struct sigaction noting {};
  noting.sa_handler = note_signal;
  sigemptyset(&noting.sa_mask);
  // Interrupted system calls go on: every read and write of the file must
  // end whole, and the walk looks at the note between windows.
  noting.sa_flags = SA_RESTART;
  installed[i] = ::sigaction(HELD_SIGNALS[i], &noting, nullptr) == 0;
}
void give_back(int i) {
  if (installed[i]) ::sigaction(HELD_SIGNALS[i], &earlier[i], nullptr);
}
#endif

}  // namespace

interruption_guard::interruption_guard() {
  noted_signal = 0;
  noted_count = 0;
  for (int i = 0; i < HELD_COUNT; ++i) hold(i);
}

interruption_guard::~interruption_guard() {
  for (int i = 0; i < HELD_COUNT; ++i) give_back(i);
  if (const int signal = noted_signal) {
    noted_signal = 0;
    noted_count = 0;
    std::raise(signal);
  }
}

stop_request interruption_guard::request() const {
  return {[](void*) { return noted_signal != 0; }, nullptr};
}

stop_request interruption_guard::second_request() const {
  return {[](void*) { return noted_count >= 2; }, nullptr};
}

}  // namespace tessik
