// SPDX-License-Identifier: MIT
#include "common/interruption.hpp"

#include <csignal>

namespace tessik {
namespace {

// Holds off the ending signals for the guard's lifetime: the handler only stores the number, which
// interrupted() reports and the destructor raises again. The note and the earlier handlers are
// shared by the whole process, so guards must not overlap.
volatile std::sig_atomic_t noted_signal = 0;

extern "C" void note_signal(int signal) { noted_signal = signal; }

#ifdef SIGHUP
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
#else
constexpr int HELD_SIGNALS[] = {SIGINT, SIGTERM};
#endif
constexpr int HELD_COUNT = sizeof HELD_SIGNALS / sizeof HELD_SIGNALS[0];

using handler = void (*)(int);
handler earlier[HELD_COUNT];

}  // namespace

interruption_guard::interruption_guard() {
  noted_signal = 0;
  for (int i = 0; i < HELD_COUNT; ++i) {
    earlier[i] = std::signal(HELD_SIGNALS[i], note_signal);
    // A signal that the caller ignores (nohup, a background job) stays ignored.
    if (earlier[i] == SIG_IGN) std::signal(HELD_SIGNALS[i], SIG_IGN);
  }
}

interruption_guard::~interruption_guard() {
  for (int i = 0; i < HELD_COUNT; ++i) {
    if (earlier[i] != SIG_ERR) std::signal(HELD_SIGNALS[i], earlier[i]);
  }
  // The earlier handlers are back by now, so the raised signal reaches them and not note_signal.
  if (const int signal = noted_signal) {
    noted_signal = 0;
    std::raise(signal);
  }
}

bool interruption_guard::interrupted() { return noted_signal != 0; }

}  // namespace tessik
