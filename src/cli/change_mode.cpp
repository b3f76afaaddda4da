// SPDX-License-Identifier: MIT
#include <string_view>
#include <utility>

#include "cli/driver.hpp"
#include "cli/flag_lines.hpp"
#include "cli/flag_texts.hpp"
#include "cli/signals.hpp"
#include "flags/flag_fields.hpp"
#include "locate/locator.hpp"
#include "rewrite/rewrite_file.hpp"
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

int failed(console& con, const failure& f) {
  print_failure(con, f);
  return exit_status_of(f);
}

}  // namespace

int run_change_mode(int argc, const char* const argv[], console& con, file_system& fs,
                    const bus_fault_handler* faults) {
  const char* file_name = argv[argc - 1];
  // The file is checked before any option word, so file errors come first.
  // It stays open and locked until the rewrite is done, and the header word
  // comes from inside the lock.
  result<run_file> opened =
      open_run_file(file_name, true, fs, [&] { print_file_line(con, file_name, texts::WAITING_FOR_LOCK); });
  if (!opened.ok()) return failed(con, opened.error());
  const probe_result probe = probe_first_frame(file_name, opened.value());
  print_findings(con, probe.found);
  if (probe.failed) return failed(con, *probe.failed);
  const header_word first = probe.found.header;

  // Pairs that stand wholly before the file name; with an odd count of words
  // before it, the last of them is never looked at.
  flag_options options;
  for (int i = 1; i < argc - 2; i += 2) {
    if (!read_option_pair(argv[i], argv[i + 1], options)) {
      print_usage(con);
      return exit_status::USAGE;
    }
  }

  // In the fixed order, whatever the order on the command line.
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (options.choices[i].kind != choice_kind::leave) print_editor_block(i, options.choices[i], first, con);
  }
  const header_word edited = edited_header(first, options);

  walk_end end = walk_end::complete;
  {
    const interruption_guard guard;  // a signal that comes ends the process when it is left
    result<walk_end> rewritten =
        rewrite_file(file_name, std::move(opened.value()), edited, stamped_bits(options), guard.request(), faults);
    if (!rewritten.ok()) return failed(con, rewritten.error());
    end = rewritten.value();
  }
  switch (end) {
    case walk_end::complete: con.out(texts::REWRITE_SUCCESS); return flag_code(edited);
    case walk_end::later_frame_without_length: con.out(texts::REWRITE_FAILURE); break;
    default: break;  // nothing is printed
  }
  return exit_status::REWRITE_FAILURE;
}

}  // namespace tessik
