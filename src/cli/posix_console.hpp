// SPDX-License-Identifier: MIT
#pragma once

#include "texts/console.hpp"

namespace tessik {

// Standard output and standard error, unbuffered: one write(2) per message,
// so that the two streams keep their order and nothing waits in a buffer
// when the run ends.
class posix_console final : public console {
 public:
  void out(std::string_view text) override;
  void err(std::string_view text) override;
};

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, as
// Unix tools do: otherwise the file to edit could get descriptor 1, and the
// messages would be written into it. False when that cannot be done.
bool open_missing_standard_streams();

}  // namespace tessik
