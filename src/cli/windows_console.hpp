// SPDX-License-Identifier: MIT
#pragma once

#include "texts/console.hpp"

namespace tessik {

// Standard output and standard error, one call per message. A console gets
// the text as UTF-16 through WriteConsoleW, so that any file name shows as
// it is, whatever the console's code page; a file or a pipe gets the UTF-8
// bytes unchanged, with LF line ends, as on POSIX systems.
class windows_console final : public console {
 public:
  void out(std::string_view text) override;
  void err(std::string_view text) override;
};

}  // namespace tessik
