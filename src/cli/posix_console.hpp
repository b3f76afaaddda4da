#pragma once

#include "common/console.hpp"

namespace tessik {

// Standard output and standard error, unbuffered: one write(2) per message,
// so that the two streams keep their order and nothing waits in a buffer
// when the run ends.
class posix_console final : public console {
 public:
  void out(std::string_view text) override;
  void err(std::string_view text) override;
};

}  // namespace tessik
