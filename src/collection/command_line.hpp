// SPDX-License-Identifier: MIT
// The command line that the programs over a collection read alike:
//   [--json] [--jobs N] [--wait SECONDS] [--all] [--] PATH...
// with each program's own options beside them. Options may stand anywhere
// before "--"; --jobs and --wait take their value as the next word or
// after "=" (--jobs=4).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessik {

struct collection_arguments {
  enum class action { run, help, version, usage_error };
  action what = action::run;
  std::string usage_reason;  // for usage_error: what was wrong; empty when no PATH was given
  bool json = false;
  bool all = false;
  unsigned jobs = 0;  // 0: the default
  std::chrono::milliseconds wait{10000};
  std::vector<std::string> paths;
};

// A program's own options. Asked first for each word that looks like an
// option, argv[i]: nothing when it is not one of the program's, else an
// empty text once it took it (i moved past the values it took), or what
// was wrong with it.
using own_options = std::function<std::optional<std::string>(int argc, const char* const argv[], int& i)>;

// argv[0] is the program's name. Stops at the first usage error, -h,
// --help or --version; a run without a PATH is a usage error.
void parse_collection_arguments(int argc, const char* const argv[], collection_arguments& a, const own_options& own);

// A program's own texts for the answers that need no run.
struct program_texts {
  std::string_view program;  // "tessik-scan: ", before a usage error's reason
  std::string_view usage, help, version;
};

// The answer to a command line that asks for no run: the help or the
// version on standard output, or the usage error and the usage on standard
// error, and the exit status (2 where it could not be written, or for a
// usage error). Nothing for a run.
std::optional<int> answer_without_run(const collection_arguments& a, const program_texts& texts);

// Decimal digits alone: no sign, no blank. Nothing when out of range.
std::optional<unsigned> whole_number(std::string_view word);

// Seconds as digits with an optional fraction ("10", "0.2", ".5"), to the
// millisecond, a part of one counting as a whole; at most a year.
std::optional<std::chrono::milliseconds> seconds(std::string_view word);

// At most this many threads by default: beyond it a disk, not the CPUs,
// sets the pace.
inline constexpr unsigned DEFAULT_JOBS_LIMIT = 8;

// The threads of a run: those asked, or by default the CPUs that the
// process may run on, at most DEFAULT_JOBS_LIMIT.
unsigned jobs_or_default(unsigned asked);

}  // namespace tessik
