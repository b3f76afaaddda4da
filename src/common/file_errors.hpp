// SPDX-License-Identifier: MIT
// Errors of the file, as a failure carries them. Most are errno values; the
// few that the system has no errno for are negative, so that they never
// clash with one.
#pragma once

namespace tessik::file_errors {

// A FIFO, socket or device: the tool edits regular files only.
inline constexpr int NOT_A_REGULAR_FILE = -1;
// The file became shorter than it was when the rewrite opened it, so some of
// the data the walk expected is gone.
inline constexpr int FILE_SHRANK = -2;
// Another program held the file locked for longer than the caller would wait.
inline constexpr int LOCKED = -3;
// A caller's descriptor or handle that writes only at the end of the file:
// a positioned write would append instead of changing the file in place.
// The C API gives it as EBADF, as it gives a read-only one.
inline constexpr int OPENED_FOR_APPENDING = -4;

}  // namespace tessik::file_errors
