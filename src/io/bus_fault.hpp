// SPDX-License-Identifier: MIT
// SIGBUS from the program's own mapped windows. A load or store into a
// shared mapping of a file faults where the page is gone or cannot be had:
// past the end of a file that another program cut, a page whose read from
// the disk failed, a page of a sparse file with no space left to put it,
// a poisoned page. Inside a window that the run has armed, the fault ends
// the work on that window instead of the process; anywhere else it is not
// the run's, and it goes on to whatever the process had for it before.
//
// Only a program installs the handler: a library must not take over a
// signal of its caller's process, so the library never maps.
#pragma once

namespace tessik {

class bus_fault_handler {
 public:
  // Installs the handler for the whole process, keeping the earlier action.
  bus_fault_handler();
  bus_fault_handler(const bus_fault_handler&) = delete;
  bus_fault_handler& operator=(const bus_fault_handler&) = delete;
  // Puts the earlier action back.
  ~bus_fault_handler();
  // False where the system refused the handler: nothing may be mapped then.
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

// Runs work(context) with [begin, end) armed on this thread: a fault of a
// load or store there ends the work at once, and the result is the error
// that the fault stands for (EIO, or EHWPOISON for a poisoned page); 0
// when the work ran to its end. Needs an installed handler.
//
// The fault leaves the work by a jump out of the handler, from whatever
// load or store of the mapping it stood at. So wherever the work may touch
// the mapping:
//  - no object with a non-trivial destructor is alive in its frames: its
//    destructor would never run. Each type that lives there says so with a
//    static_assert(std::is_trivially_destructible_v<...>);
//  - no lock is held: it would stay held for good;
//  - nothing is allocated or freed: the allocator's own state may be half
//    changed, and the memory would be lost. Room the work needs is made
//    before it begins;
//  - nothing is thrown: the work gives back what went wrong, and the
//    caller acts on it once the window is disarmed.
int run_guarded(void (*work)(void*), void* context, const void* begin, const void* end);

}  // namespace tessik
