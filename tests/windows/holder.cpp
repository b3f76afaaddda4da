// SPDX-License-Identifier: MIT
// Another Windows program beside tessik, for the end-to-end tests under
// Wine: it holds a file as the test asks, starts the program, and exits
// with the program's status.
//
//   tessik_holder deny-write FILE PROGRAM [ARGS...]
//       holds FILE open for reading, sharing only reading with others
//   tessik_holder lock-shared|lock-exclusive FILE PROGRAM [ARGS...]
//       holds tessik's lock on FILE; prints "waited for the lock" if the
//       program still runs after 2 s, else "ran under the lock" when it
//       ends, then lets the lock go
//   tessik_holder lock-and-cut FILE PROGRAM [ARGS...]
//       as lock-exclusive, and while the program waits, with the file
//       open, tries to cut the file to 100 bytes as another program would
//       (SetEndOfFile), and prints "the cut was refused" or "the file was
//       cut"
#include <windows.h>

#include <cstdio>
#include <string>

#include "io/windows_file.hpp"

namespace {

// One argument as the C runtime of the started program splits it again.
void append_quoted(std::wstring& line, const std::wstring& word) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(2 * backslashes, L'\\');
  line += L'"';
}

void say(const char* text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::char_traits<char>::length(text)), &n,
            nullptr);
}

int fail(const char* what) {
  std::fprintf(stderr, "tessik_holder: %s failed (error %lu)\n", what, GetLastError());
  return 100;
}

// Another program's cut: open for writing, sharing everything, and end
// the file at 100 bytes.
bool cut_file(const wchar_t* path) {
  const HANDLE other = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at{};
  at.QuadPart = 100;
  const bool cut = SetFilePointerEx(other, at, nullptr, FILE_BEGIN) && SetEndOfFile(other);
  CloseHandle(other);
  return cut;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: tessik_holder deny-write|lock-shared|lock-exclusive|lock-and-cut FILE PROGRAM [ARGS...]\n");
    return 100;
  }
  const std::wstring mode = argv[1];
  const bool deny_write = mode == L"deny-write";
  const bool cut = mode == L"lock-and-cut";
  const bool lock = mode == L"lock-shared" || mode == L"lock-exclusive" || cut;
  if (!deny_write && !lock) return fail("reading the mode");

  const DWORD share = deny_write ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE file = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail("opening the file");
  OVERLAPPED lock_at{};
  lock_at.Offset = static_cast<DWORD>(tessik::WINDOWS_LOCK_BYTE);
  lock_at.OffsetHigh = static_cast<DWORD>(tessik::WINDOWS_LOCK_BYTE >> 32);
  if (lock && !LockFileEx(file, mode == L"lock-shared" ? 0 : LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_at)) {
    return fail("locking the file");
  }

  std::wstring line;
  for (int i = 3; i < argc; ++i) {
    if (i > 3) line += L' ';
    append_quoted(line, argv[i]);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (const HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return fail("starting the program");
  }
  if (lock) {
    // Long enough for a run that need not wait to end on a busy machine.
    const bool waited = WaitForSingleObject(process.hProcess, 2000) == WAIT_TIMEOUT;
    say(waited ? "waited for the lock\n" : "ran under the lock\n");
    if (cut) say(cut_file(argv[2]) ? "the file was cut\n" : "the cut was refused\n");
    UnlockFileEx(file, 0, 1, 0, &lock_at);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(file);
  return static_cast<int>(status);
}
