// SPDX-License-Identifier: MIT
#include <string_view>

#include "cli/driver.hpp"
#include "common/exit_status.hpp"
#include "common/interruption.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"
#include "flags/flag_editors.hpp"
#include "flags/flag_fields.hpp"
#include "io/stream_failure.hpp"
#include "locate/locator.hpp"
#include "rewrite/frame_walk.hpp"

namespace tessik {
namespace {

[[noreturn]] void usage_error(console& con) {
  print_usage(con);
  throw stop_run{exit_status::USAGE};
}

void read_option_pair(std::string_view option, std::string_view value, flag_options& options, console& con) {
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (option != FLAG_FIELDS[i].option) continue;
    // One digit, no sign, no leading zero or blank.
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + FLAG_FIELDS[i].highest) usage_error(con);
    options.choices[i] = value[0] - '0';
    return;
  }
  usage_error(con);
}

// The update pass and the walk, on the file that the report pass read.
void rewrite_file(const char* file_name, run_file&& file, header_word edited, header_word stamped, console& con) {
  walk_end end = walk_end::complete;
  {
    const interruption_guard guard;  // a signal that comes ends the process when it is left
    try {
      frame_data data = locate_frame_data(file_name, std::move(file), con);
      end = rewrite_frames(data.stream, data.first_frame, data.data_length, edited, stamped);
      // The outcome is told only once the close has put every byte in place.
      must(data.stream.close());
    } catch (const stream_failure& failure) {
      con.out(texts::REWRITE_FAILURE);
      print_file_error(con, file_name, failure.error);
      throw stop_run{exit_status::REWRITE_FAILURE};
    }
  }
  switch (end) {
    case walk_end::complete: con.out(texts::REWRITE_SUCCESS); return;
    case walk_end::later_frame_without_length: con.out(texts::REWRITE_FAILURE); break;
    default: break;  // nothing is printed
  }
  throw stop_run{exit_status::REWRITE_FAILURE};
}

}  // namespace

void run_change_mode(int argc, const char* const argv[], header_word& word, flag_options& options,
                     console& con, file_system& fs) {
  const char* file_name = argv[argc - 1];
  // The file is checked before any option word, so file errors come first.
  // It stays open and locked until the rewrite is done, and the header word
  // comes from inside the lock.
  run_file file = open_run_file(file_name, true, con, fs);
  word = probe_first_frame(file_name, file, con);

  // Pairs that stand wholly before the file name; with an odd count of words
  // before it, the last of them is never looked at.
  for (int i = 1; i < argc - 2; i += 2) read_option_pair(argv[i], argv[i + 1], options, con);

  // In the fixed order, whatever the order on the command line.
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i]) FLAG_EDITORS[i](*options.choices[i], word, con);
  }

  rewrite_file(file_name, std::move(file), word, stamped_bits(options), con);
}

}  // namespace tessik
