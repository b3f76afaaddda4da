// SPDX-License-Identifier: MIT
// Ends a run with an error status. Whoever meets the error prints its messages
// first and then throws this; the driver turns it into the exit status, and
// every open file is closed by its owner on the way up.
#pragma once

namespace tessik {

struct stop_run {
  int status;
};

}  // namespace tessik
