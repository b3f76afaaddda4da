// SPDX-License-Identifier: MIT
#include "console/standard_console.hpp"

#include "console/process.hpp"

namespace tessik {

// The returned error value is dropped, so a failed write does not stop the caller.
void standard_console::out(std::string_view text) { write_standard_output(text); }
void standard_console::err(std::string_view text) { write_standard_error(text); }

}  // namespace tessik
