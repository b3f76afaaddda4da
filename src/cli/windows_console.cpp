// SPDX-License-Identifier: MIT
#include "cli/windows_console.hpp"

#include <windows.h>

#include <algorithm>
#include <string>

#include "common/utf16.hpp"

namespace tessik {
namespace {

// Console writes are kept well below the size that older consoles refuse.
constexpr std::size_t LARGEST_CONSOLE_WRITE = 8192;

void write_all(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;  // no such stream
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    const std::wstring wide = to_utf16(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD n = 0;
      std::size_t size = std::min(rest.size(), LARGEST_CONSOLE_WRITE);
      // A character of two units goes out whole.
      if (size < rest.size() && rest[size - 1] >= 0xD800 && rest[size - 1] <= 0xDBFF) --size;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(size), &n, nullptr) || n == 0) return;
      rest.remove_prefix(n);
    }
    return;
  }
  while (!text.empty()) {
    DWORD n = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(handle, text.data(), size, &n, nullptr) || n == 0) return;  // nowhere to report a failing console
    text.remove_prefix(n);
  }
}

}  // namespace

void windows_console::out(std::string_view text) { write_all(STD_OUTPUT_HANDLE, text); }
void windows_console::err(std::string_view text) { write_all(STD_ERROR_HANDLE, text); }

}  // namespace tessik
