// SPDX-License-Identifier: MIT
#include <string_view>
#include <utility>

#include "cli/driver.hpp"
#include "cli/flag_lines.hpp"
#include "cli/flag_texts.hpp"
#include "console/signals.hpp"
#include "flags/flag_fields.hpp"
#include "run/file_run.hpp"
#include "texts/exit_status.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// One option word and its value word: false when either is not one of
// those that the options take.
bool read_option_pair(std::string_view option, std::string_view value, flag_options& options) {
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (option != FLAG_TEXTS[i].option) continue;
    // One digit, no sign, no leading zero or blank.
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + FLAG_TEXTS[i].keep_digit) return false;
    const int digit = value[0] - '0';
    options.choices[i] = digit == FLAG_TEXTS[i].keep_digit
                             ? flag_choice{choice_kind::keep}
                             : flag_choice{choice_kind::set, static_cast<std::uint32_t>(digit)};
    return true;
  }
  return false;
}

int failed(console& con, const char* file_name, const failure& f, failure_stage stage = failure_stage::before_walk) {
  print_failure(con, file_name, f, stage);
  return exit_status_of(f, stage);
}

}  // namespace

int run_change_mode(int argc, const char* const argv[], console& con, file_system& fs,
                    const bus_fault_handler* faults) {
  const char* file_name = argv[argc - 1];
  // The file is checked before any option word, so file errors come first.
  // It stays open and locked until the rewrite is done, and the header word
  // comes from inside the lock.
  first_frame_run run = run_to_first_frame(file_name, true, fs, {waiting_line(con, file_name), {}, {}});
  if (run.opened()) print_findings(con, run.found);
  if (run.failed) return failed(con, file_name, run.failed);
  const header_word first = run.found.header;

  // Pairs that stand wholly before the file name. A word left over after
  // them may only be "--", the end of options, which lets a file name begin
  // with a dash; any other word there (the first of two names a glob gave)
  // is a usage error rather than a file silently left unchanged.
  flag_options options;
  for (int i = 1; i < argc - 2; i += 2) {
    if (!read_option_pair(argv[i], argv[i + 1], options)) {
      print_usage(con);
      return exit_status::USAGE;
    }
  }
  if (argc % 2 == 1 && std::string_view(argv[argc - 2]) != "--") {
    print_usage(con);
    return exit_status::USAGE;
  }

  // In the fixed order, whatever the order on the command line.
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i].kind != choice_kind::leave) print_editor_block(i, options.choices[i], first, con);
  }

  change_outcome changed;
  {
    const interruption_guard guard;  // a signal that comes ends the process when it is left
    changed = change_frames(std::move(run), options, {guard.request(), {}, faults, false});
    if (changed.end.kind == end_kind::failed) return failed(con, file_name, changed.end.failed, failure_stage::in_walk);
  }
  switch (changed.end.kind) {
    case end_kind::data_end:
    case end_kind::no_sync: con.out(texts::REWRITE_SUCCESS); return flag_code(changed.edited);
    case end_kind::no_length:
      // The first frame alone, without a length, is written without a word.
      if (!changed.first_frame_alone()) con.out(texts::REWRITE_FAILURE);
      break;
    case end_kind::stopped:
    case end_kind::failed: break;  // nothing is printed
  }
  return exit_status::REWRITE_FAILURE;
}

}  // namespace tessik
