// SPDX-License-Identifier: MIT
// The Windows entry point: the arguments come as UTF-16 and go on as UTF-8,
// which the rest of the program uses throughout.
#include <string>
#include <vector>

#include "common/utf16.hpp"
#include "io/windows_file.hpp"
#include "scan_cli/run.hpp"

int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) words.push_back(tessik::to_utf8(argv[i]));
  std::vector<const char*> utf8_argv;
  for (const std::string& word : words) utf8_argv.push_back(word.c_str());
  utf8_argv.push_back(nullptr);
  tessik::windows_file_system fs;
  return tessik::run_scan(argc, utf8_argv.data(), fs);
}
