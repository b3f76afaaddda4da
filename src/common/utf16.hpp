// SPDX-License-Identifier: MIT
// Text between the program's UTF-8 and the UTF-16 of the Windows API.
// Windows file names are sequences of 16-bit units that need not be valid
// UTF-16: a lone surrogate is kept as its own three-byte sequence (as
// WTF-8 does), so that every name that the command line gives opens.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessik {

std::string to_utf8(std::wstring_view text);
// As to_utf8, but a lone surrogate becomes U+FFFD: text for people and for
// programs that take only valid UTF-8, never a name to open again.
std::string to_valid_utf8(std::wstring_view text);
// Bytes that are no UTF-8 become U+FFFD.
std::wstring to_utf16(std::string_view text);
// Whether to_utf16 takes every byte of the text as it is (an encoded lone
// surrogate included): a name that is not would be altered on its way to
// UTF-16, and another file could be opened.
bool is_utf8(std::string_view text);

// A program's UTF-16 arguments as UTF-8 words, and a null-ended list of
// them for an entry point that takes argv.
struct utf8_arguments {
  utf8_arguments(int argc, wchar_t* argv[]);
  utf8_arguments(const utf8_arguments&) = delete;  // argv points into words
  utf8_arguments& operator=(const utf8_arguments&) = delete;
  std::vector<std::string> words;
  std::vector<const char*> argv;
};

}  // namespace tessik
