// SPDX-License-Identifier: MIT
// Where the program's messages go. Each call is one message, written whole
// and at once, so that standard output and standard error keep their order
// when both lead to the same place.
#pragma once

#include <string_view>

namespace tessik {

class console {
 public:
  virtual ~console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

}  // namespace tessik
