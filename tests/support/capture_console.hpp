// SPDX-License-Identifier: MIT
// Runs the whole tool in-process, on files held in memory.
#pragma once

#include <string>
#include <vector>

#include "cli/driver.hpp"
#include "support/memory_file.hpp"
#include "texts/console.hpp"

namespace tessik::test {

class capture_console final : public console {
 public:
  std::string out_text;
  std::string err_text;
  void out(std::string_view text) override { out_text += text; }
  void err(std::string_view text) override { err_text += text; }
};

struct in_process_result {
  std::string out;
  std::string err;
  int status;
};

// words are the arguments after the program name. With faults, an
// installed handler of SIGBUS, a change walks mapped files in their mapping.
inline in_process_result run_in_process(const std::vector<std::string>& words, memory_file_system& fs,
                                        const bus_fault_handler* faults = nullptr) {
  std::vector<const char*> argv{"tessik"};
  for (const auto& w : words) argv.push_back(w.c_str());
  capture_console con;
  const int status = run_tessik(static_cast<int>(argv.size()), argv.data(), con, fs, faults);
  return {con.out_text, con.err_text, status};
}

}  // namespace tessik::test
