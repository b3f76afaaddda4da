// SPDX-License-Identifier: MIT
#include "common/errno_text.hpp"

#include <cstring>

namespace tessik {

// Gets the system's text for an error through whichever thread-safe call the platform has.
std::string errno_text(int error) {
  char text[256] = {};
#if defined(_WIN32)
  strerror_s(text, sizeof text, error);
  return text;
#elif defined(__GLIBC__) && defined(_GNU_SOURCE)
  // This GNU form may return a constant string and leave the buffer unused.
  return strerror_r(error, text, sizeof text);
#else
  if (strerror_r(error, text, sizeof text) != 0) return "Unknown error " + std::to_string(error);
  return text;
#endif
}

}  // namespace tessik
