// SPDX-License-Identifier: MIT
#pragma once

#include "texts/console.hpp"

namespace tessik {

// Standard output and standard error, unbuffered: one write per message,
// so that the two streams keep their order and nothing waits in a buffer
// when the run ends. A stream that cannot be written is passed over: there
// is nowhere to report it.
class standard_console final : public console {
 public:
  void out(std::string_view text) override;
  void err(std::string_view text) override;
};

}  // namespace tessik
