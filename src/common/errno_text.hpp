// SPDX-License-Identifier: MIT
// The system's text for an errno value, as strerror gives it, but safe on
// several threads at once: strerror may share one buffer between them, and
// the library and the scan of a collection run on several.
#pragma once

#include <string>

namespace tessik {

std::string errno_text(int error);

}  // namespace tessik
