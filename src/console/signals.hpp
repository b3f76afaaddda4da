// SPDX-License-Identifier: MIT
// While the frame walk writes, the signals that end a process by default
// and that a program may catch (SIGINT, SIGTERM and, where there is one,
// SIGHUP) are held off: a signal that comes is noted, which asks the walk to
// stop at the next window's edge, with every frame written whole and the
// first frame not at all, and the signal then ends the process as it would
// have. A signal that ends a process at once may otherwise cut a write short
// at any page. SIGKILL cannot be held off. The signals are the programs':
// the library only takes the request.
#pragma once

#include "common/stop_request.hpp"

namespace tessik {

class interruption_guard {
 public:
  interruption_guard();
  interruption_guard(const interruption_guard&) = delete;
  interruption_guard& operator=(const interruption_guard&) = delete;
  // Gives the signals back their earlier handling; a noted signal is raised
  // again.
  ~interruption_guard();

  // Asks the walk to stop once a signal came since the guard was made.
  stop_request request() const;
  // Once a second one came: for a program that lets the files under way
  // finish at the first.
  stop_request second_request() const;
};

}  // namespace tessik
