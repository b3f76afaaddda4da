// SPDX-License-Identifier: MIT
// The real file system of the system the library is built for.
#pragma once

#if defined(_WIN32)
#include "io/windows_file.hpp"
#else
#include "io/posix_file.hpp"
#endif

namespace tessik {

#if defined(_WIN32)
using system_file_system = windows_file_system;
#else
using system_file_system = posix_file_system;
#endif

}  // namespace tessik
