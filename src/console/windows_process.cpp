// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <string>

#include "common/utf16.hpp"
#include "console/process.hpp"

namespace tessik {
namespace {

// Console writes are kept well below the size that older consoles refuse.
constexpr std::size_t LARGEST_CONSOLE_WRITE = 8192;

// GetConsoleMode succeeds only on a console handle, so its success is the answer and the mode goes
// unused; files and pipes give false.
bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

int write_all(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  // GetStdHandle gives null when the process has no such stream.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return EBADF;
  if (is_console(handle)) {
    const std::wstring wide = to_utf16(text);
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD n = 0;
      // Sizes here are UTF-16 units: 10000 units go out as 8192 and then 1808, or as 8191 and 1809
      // when unit 8192 is the first half of a pair.
      std::size_t size = std::min(rest.size(), LARGEST_CONSOLE_WRITE);
      // A character of two units goes out whole.
      if (size < rest.size() && rest[size - 1] >= 0xD800 && rest[size - 1] <= 0xDBFF) --size;
      if (!WriteConsoleW(handle, rest.data(), static_cast<DWORD>(size), &n, nullptr) || n == 0) return EIO;
      rest.remove_prefix(n);
    }
    return 0;
  }
  while (!text.empty()) {
    DWORD n = 0;
    // WriteFile takes a 32-bit length, so longer text goes out in pieces of at most 1 GiB.
    const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    if (!WriteFile(handle, text.data(), size, &n, nullptr) || n == 0) {
      const DWORD error = GetLastError();
      // Both codes mean that the pipe's reader has gone.
      return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ? EPIPE : EIO;
    }
    text.remove_prefix(n);
  }
  return 0;
}

}  // namespace

int write_standard_output(std::string_view text) { return write_all(STD_OUTPUT_HANDLE, text); }
int write_standard_error(std::string_view text) { return write_all(STD_ERROR_HANDLE, text); }
bool standard_output_is_terminal() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }
bool standard_error_is_terminal() { return is_console(GetStdHandle(STD_ERROR_HANDLE)); }

std::size_t standard_error_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // The window's edges are inclusive: Left 0 and Right 119 make 120 columns.
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

unsigned usable_cpus() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    // The mask has one bit per CPU: 0b1011 gives 3.
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return 1;
}

}  // namespace tessik
