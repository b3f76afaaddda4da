// SPDX-License-Identifier: MIT
// The progress line of a run over a collection, shown on standard error
// while it is a terminal: "Scanned 12 of 340 files, 1.2 GB, 410 MB/s", the
// first word the program's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tessik {

std::string progress_text(std::uint64_t files_done, std::uint64_t files_found, std::uint64_t bytes, double seconds,
                          std::string_view done_word = "Scanned");

}  // namespace tessik
