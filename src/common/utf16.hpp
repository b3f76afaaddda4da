// SPDX-License-Identifier: MIT
// Text between the program's UTF-8 and the UTF-16 of the Windows API.
// Windows file names are sequences of 16-bit units that need not be valid
// UTF-16: a lone surrogate is kept as its own three-byte sequence (as
// WTF-8 does), so that every name that the command line gives opens.
#pragma once

#include <string>
#include <string_view>

namespace tessik {

std::string to_utf8(std::wstring_view text);
// Bytes that are no UTF-8 become U+FFFD.
std::wstring to_utf16(std::string_view text);

}  // namespace tessik
