// SPDX-License-Identifier: MIT
// What tessik-scan needs of its process: its two output streams, each
// message written whole in one call, whether standard error is a terminal
// for the progress line, and the CPUs it may run on. POSIX and Windows each
// have their own file.
#pragma once

#include <cstddef>
#include <string_view>

namespace tessik::scan_system {

// 0, or the errno value of a write that failed (EPIPE when the reader went
// away); nothing more should then be written.
int write_standard_output(std::string_view text);
void write_standard_error(std::string_view text);
bool standard_output_is_terminal();
bool standard_error_is_terminal();
// The columns of the terminal that standard error shows on; 0 when unknown.
std::size_t standard_error_columns();

// The CPUs that the process may run on (its affinity, where the system has
// one), at least 1.
unsigned usable_cpus();

}  // namespace tessik::scan_system
