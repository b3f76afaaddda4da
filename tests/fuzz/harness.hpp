// SPDX-License-Identifier: MIT
// One fuzzed run of the whole tool, in-process on a file held in memory,
// and the invariants that every run must keep; before it, a scan of the
// same file, whose counts must be those of a plain walk of its bytes. The
// libFuzzer target and the regression test both use it.
//
// Input: byte 0 chooses the options (bits 0-3: -p -c -o -e given, none for
// show mode; bit 4: a value word that is not accepted; bit 5: an odd word
// before the file name), byte 1 the values of -p -c -o, byte 2 that of -e
// and a window size, byte 3 an injected failure of the file; the rest is the
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessik::fuzz {

// Empty when every invariant held; otherwise what broke.
std::string run_and_check(const std::uint8_t* data, std::size_t size);

}  // namespace tessik::fuzz
