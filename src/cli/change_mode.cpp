#include <array>
#include <string_view>

#include "cli/driver.hpp"
#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "flags/flag_editors.hpp"
#include "flags/frame_rewriter.hpp"
#include "locate/locator.hpp"

namespace tessik {
namespace {

struct option_word {
  std::string_view word;
  int highest_value;  // accepted value words are "0" up to this number
  bool flag_options::*given;
  int flag_options::*choice;
};

constexpr std::array<option_word, 4> OPTION_WORDS = {{
    {"-p", KEEP_BIT, &flag_options::private_given, &flag_options::private_choice},
    {"-c", KEEP_BIT, &flag_options::copyright_given, &flag_options::copyright_choice},
    {"-o", KEEP_BIT, &flag_options::original_given, &flag_options::original_choice},
    {"-e", KEEP_EMPHASIS, &flag_options::emphasis_given, &flag_options::emphasis_choice},
}};

[[noreturn]] void usage_error(console& con) {
  print_usage(con);
  throw stop_run{exit_status::USAGE};
}

void read_option_pair(std::string_view option, std::string_view value, flag_options& options,
                      console& con) {
  for (const option_word& known : OPTION_WORDS) {
    if (option != known.word) continue;
    // One digit, no sign, no leading zero or blank.
    if (value.size() != 1 || value[0] < '0' || value[0] > '0' + known.highest_value) usage_error(con);
    options.*known.given = true;
    options.*known.choice = value[0] - '0';
    return;
  }
  usage_error(con);
}

}  // namespace

void run_change_mode(int argc, const char* const argv[], header_word& word, flag_options& options,
                     console& con, file_system& fs) {
  const char* file_name = argv[argc - 1];
  // The file is checked before any option word, so file errors come first.
  // It stays locked until the rewrite is done, and the header word comes
  // from inside the lock.
  held_file locked;
  word = probe_first_frame(file_name, con, fs, &locked);

  // Pairs that stand wholly before the file name; with an odd count of words
  // before it, the last of them is never looked at.
  for (int i = 1; i < argc - 2; i += 2) read_option_pair(argv[i], argv[i + 1], options, con);

  if (options.private_given) edit_private_flag(options.private_choice, word, con);
  if (options.copyright_given) edit_copyright_flag(options.copyright_choice, word, con);
  if (options.original_given) edit_original_flag(options.original_choice, word, con);
  if (options.emphasis_given) edit_emphasis(options.emphasis_choice, word, con);

  rewrite_frames(file_name, word, options, con, fs);
}

}  // namespace tessik
