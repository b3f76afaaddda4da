// SPDX-License-Identifier: MIT
#include "cli/driver.hpp"

#include <string_view>

#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"
#include "flags/flag_report.hpp"
#include "locate/locator.hpp"

namespace tessik {

void print_help(console& con) {
  for (const std::string_view item : texts::HELP) con.out(item);
}

void print_usage(console& con) { con.out(texts::USAGE); }

int run_tessik(int argc, const char* const argv[], console& con, file_system& fs) {
  flag_options options;  // nothing given yet
  header_word word = 0;
  try {
    if (argc == 2) {
      const std::string_view argument = argv[1];
      if (argument == "-h" || argument == "-H") {
        print_help(con);
        return exit_status::HELP;
      }
      // Any other single word is a file name, a leading dash included.
      {
        run_file file = open_run_file(argv[1], false, con, fs);
        word = probe_first_frame(argv[1], file, con);
      }  // closed, and so unlocked, before the report
      print_flag_report(word, con);
    } else if (argc < 4 || argc > 10) {
      print_usage(con);
      return exit_status::USAGE;
    } else {
      run_change_mode(argc, argv, word, options, con, fs);
    }
  } catch (const stop_run& stop) {
    return stop.status;
  }
  return flag_code(word);
}

}  // namespace tessik
