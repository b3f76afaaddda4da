// SPDX-License-Identifier: MIT
// The Windows entry point: the arguments come as UTF-16 and go on as UTF-8,
// which the rest of the program uses throughout.
#include "cli/driver.hpp"
#include "common/utf16.hpp"
#include "console/standard_console.hpp"
#include "io/windows_file.hpp"

int wmain(int argc, wchar_t* argv[]) {
  const tessik::utf8_arguments arguments(argc, argv);
  tessik::standard_console con;
  tessik::windows_file_system fs;
  return tessik::run_tessik(argc, arguments.argv.data(), con, fs);
}
