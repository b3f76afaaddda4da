// SPDX-License-Identifier: MIT
// The option values that the programs over a collection read alike: a
// number of threads and a time to wait.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace tessik {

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
