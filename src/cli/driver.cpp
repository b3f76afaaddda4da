// SPDX-License-Identifier: MIT
#include "cli/driver.hpp"

#include <string_view>

#include "cli/flag_lines.hpp"
#include "run/file_run.hpp"
#include "texts/exit_status.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {

// Sends a lone argument to help or show mode, and longer command lines to change mode. Show mode
// copies the header word out of the opened run, so that the report and the exit status need no
// open file.
void print_help(console& con) {
  for (const std::string_view item : texts::HELP) con.out(item);
}

void print_usage(console& con) { con.out(texts::USAGE); }

std::function<void()> waiting_line(console& con, const char* file_name) {
  // Holds a reference and a bare pointer, so the console and the name must outlive the returned
  // function.
  return [&con, file_name] { print_file_line(con, file_name, texts::WAITING_FOR_LOCK); };
}

int run_show_mode(const char* file_name, console& con, file_system& fs) {
  header_word word = 0;
  {
    const first_frame_run run = run_to_first_frame(file_name, false, fs, {waiting_line(con, file_name), {}, {}});
    // A file that opened but then failed still gets its findings printed, ahead of the failure's
    // lines.
    if (run.opened()) print_findings(con, run.found);
    if (run.failed) {
      print_failure(con, file_name, run.failed);
      return exit_status_of(run.failed);
    }
    word = run.found.header;
  }  // closed, and so unlocked, before the report
  print_flag_report(word, con);
  return flag_code(word);
}

int run_tessik(int argc, const char* const argv[], console& con, file_system& fs, const bus_fault_handler* faults) {
  if (argc == 2) {
    const std::string_view argument = argv[1];
    if (argument == "-h" || argument == "-H") {
      print_help(con);
      return exit_status::HELP;
    }
    // Any other single word is a file name, a leading dash included.
    return run_show_mode(argv[1], con, fs);
  }
  // Four is the program name, one option pair and a file name; ten is the same with four pairs (1
  // + 4 * 2 + 1).
  if (argc < 4 || argc > 10) {
    print_usage(con);
    return exit_status::USAGE;
  }
  return run_change_mode(argc, argv, con, fs, faults);
}

}  // namespace tessik
