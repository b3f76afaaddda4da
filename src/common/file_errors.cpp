// SPDX-License-Identifier: MIT
#include "common/file_errors.hpp"

#include <cstring>

#include "common/texts.hpp"

namespace tessik {

// Words two of the tool's own negative codes itself and leaves other codes to the system's
// strerror.
std::string_view file_errors::text(int error) {
  switch (error) {
    case NOT_A_REGULAR_FILE: return texts::NOT_A_REGULAR_FILE;
    case FILE_SHRANK: return texts::FILE_SHRANK;
    default: return std::strerror(error);
  }
}

}  // namespace tessik
