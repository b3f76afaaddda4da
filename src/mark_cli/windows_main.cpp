// SPDX-License-Identifier: MIT
// The Windows entry point: the arguments come as UTF-16 and go on as UTF-8,
// which the rest of the program uses throughout.
#include "common/utf16.hpp"
#include "io/windows_file.hpp"
#include "mark_cli/run.hpp"

int wmain(int argc, wchar_t* argv[]) {
  const tessik::utf8_arguments arguments(argc, argv);
  tessik::windows_file_system fs;
  return tessik::run_mark(argc, arguments.argv.data(), fs);
}
