// SPDX-License-Identifier: MIT
// What a program needs of its process: its two standard streams, each
// message written whole in one call, whether they show on a terminal, the
// terminal's width, and the CPUs it may run on. POSIX and Windows each have
// their own file. On Windows a console gets the text as UTF-16 through
// WriteConsoleW, so that any file name shows as it is, whatever the
// console's code page; a file or a pipe gets the UTF-8 bytes unchanged,
// with LF line ends, as on POSIX systems.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessik {

// 0, or the errno value of a write that failed (EPIPE when the reader went
// away); nothing more should then be written.
int write_standard_output(std::string_view text);
int write_standard_error(std::string_view text);
bool standard_output_is_terminal();
bool standard_error_is_terminal();
// The columns of the terminal that standard error shows on; 0 when unknown.
std::size_t standard_error_columns();

#if !defined(_WIN32)
// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, as
// Unix tools do: otherwise a file that the program opens could get
// descriptor 1, and the messages would be written into it. False when that
// cannot be done.
bool open_missing_standard_streams();
#endif

// The CPUs that the process may run on (its affinity, where the system has
// one), at least 1.
unsigned usable_cpus();

}  // namespace tessik
