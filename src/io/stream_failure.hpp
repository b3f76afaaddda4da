// SPDX-License-Identifier: MIT
// A failed read, write, seek or close of the file that is being rewritten.
// The rewriter catches it, reports the system's error and ends the run.
#pragma once

namespace tessik {

struct stream_failure {
  int error;  // errno
};

inline void must(int error) {
  if (error != 0) throw stream_failure{error};
}

}  // namespace tessik
