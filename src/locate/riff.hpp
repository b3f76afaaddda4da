// SPDX-License-Identifier: MIT
// The way into a RIFF "RMP3" or "WAVE" (MPEG Layer-3) file. Only the fixed
// layouts that such files have are accepted; chunk sizes are not followed.
#pragma once

#include <cstdint>

#include "io/file_stream.hpp"
#include "locate/findings.hpp"
#include "locate/locate_mode.hpp"

namespace tessik {

// Called with the cursor just after "RIFF". Leaves it at the first byte of
// the data chunk's content. In update mode gives the data chunk's size, read
// as RIFF defines it, unsigned 32-bit; in report mode that size is skipped
// and the result is 0, and what the walk finds goes into found. A file of
// another form is thrown as a failure (real_pcm, unknown_...).
std::int64_t walk_riff_container(file_cursor& at, locate_mode mode, findings& found);

}  // namespace tessik
