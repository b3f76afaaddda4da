// SPDX-License-Identifier: MIT
#include "io/bus_fault.hpp"

#include <setjmp.h>
#include <signal.h>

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
// a fault is delivered to the thread that made it.
thread_local armed_window* armed = nullptr;
thread_local int fault_error = 0;

struct sigaction earlier {};

extern "C" void on_bus_fault(int signal, siginfo_t* info, void*) {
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
  // Not ours: the earlier action is put back and the instruction, on
  // return, faults again with its own information. A signal that was sent
  // is sent again, for the earlier action to take.
  ::sigaction(SIGBUS, &earlier, nullptr);
  if (info->si_code <= 0) ::raise(signal);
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
  if (sigsetjmp(window.back, 0) != 0) return fault_error;
  armed = &window;
  work(context);
  armed = nullptr;
  return 0;
}

}  // namespace tessik
