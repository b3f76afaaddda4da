// SPDX-License-Identifier: MIT
#include "io/bus_fault.hpp"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace tessik {
namespace {

struct armed_window {
  sigjmp_buf back;
  const std::uint8_t* begin;
  const std::uint8_t* end;
};

// Per thread: the scan of a collection walks files on several at once, and
// a fault is delivered to the thread that made it. Both are read or written
// by the handler, which interrupts its own thread: volatile, with a signal
// fence on each side of the work, so that no load or store of the work
// moves out of the armed window, even where the work is inlined.
thread_local armed_window* volatile armed = nullptr;
thread_local volatile sig_atomic_t fault_error = 0;

// Set once, before any window is armed; only read afterwards.
struct sigaction earlier {};

// A SIGBUS that is not the run's goes to the earlier action as if it had
// been delivered there, while this handler stays in place for the other
// threads, whose windows may be armed.
void pass_on(int signal, siginfo_t* info, void* context) {
  const bool made_here = info->si_code > 0;
  if (!(earlier.sa_flags & SA_SIGINFO) &&
      (earlier.sa_handler == SIG_DFL || (earlier.sa_handler == SIG_IGN && made_here))) {
    // The default ends the process; so does a fault that is ignored, by the
    // kernel's rule. The action is put back and, on return, the instruction
    // faults again with its own information; a signal that was sent is sent
    // again. Nothing is left to guard: the process is ending.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (!made_here) ::raise(signal);
    return;
  }
  if (!(earlier.sa_flags & SA_SIGINFO) && earlier.sa_handler == SIG_IGN) return;  // a sent one, ignored
  // The earlier action's mask, as its own delivery would have set it.
  sigset_t mask = earlier.sa_mask;
  if (!(earlier.sa_flags & SA_NODEFER)) sigaddset(&mask, signal);
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &mask, &before);
  if (earlier.sa_flags & SA_SIGINFO) {
    earlier.sa_sigaction(signal, info, context);
  } else {
    earlier.sa_handler(signal);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

extern "C" void on_bus_fault(int signal, siginfo_t* info, void* context) {
  armed_window* const window = armed;
  const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
  // si_code above 0: the kernel's, for a load or store at si_addr; a SIGBUS
  // that another process or raise() sent is never ours.
  if (window != nullptr && info->si_code > 0 && at >= window->begin && at < window->end) {
#ifdef BUS_MCEERR_AR
    fault_error = info->si_code == BUS_MCEERR_AR || info->si_code == BUS_MCEERR_AO ? EHWPOISON : EIO;
#else
    fault_error = EIO;
#endif
    armed = nullptr;
    siglongjmp(window->back, 1);
  }
  pass_on(signal, info, context);
}

}  // namespace

bus_fault_handler::bus_fault_handler() {
  struct sigaction mine {};
  mine.sa_sigaction = on_bus_fault;
  sigemptyset(&mine.sa_mask);
  // SIGBUS stays unblocked in the handler, so that the jump out of it
  // leaves the signal mask as it was without a system call to restore it.
  mine.sa_flags = SA_SIGINFO | SA_NODEFER;
  installed_ = ::sigaction(SIGBUS, &mine, &earlier) == 0;
}

bus_fault_handler::~bus_fault_handler() {
  if (installed_) ::sigaction(SIGBUS, &earlier, nullptr);
}

int run_guarded(void (*work)(void*), void* context, const void* begin, const void* end) {
  armed_window window;
  window.begin = static_cast<const std::uint8_t*>(begin);
  window.end = static_cast<const std::uint8_t*>(end);
  // No signal mask saved: SA_NODEFER leaves it unchanged by the handler.
  if (sigsetjmp(window.back, 0) != 0) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return fault_error;
  }
  armed = &window;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  work(context);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  armed = nullptr;
  return 0;
}

}  // namespace tessik
