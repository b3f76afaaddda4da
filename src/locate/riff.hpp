// SPDX-License-Identifier: MIT
// The way into a RIFF "RMP3" or "WAVE" (MPEG Layer-3) file. Only the fixed
// layouts that such files have are accepted; chunk sizes are not followed.
#pragma once

#include <cstdint>

#include "common/console.hpp"
#include "io/file_stream.hpp"
#include "locate/locate_mode.hpp"

namespace tessik {

// Called with the cursor just after "RIFF". Leaves it at the first byte of
// the data chunk's content. In update mode gives the data chunk's size, read
// as RIFF defines it, unsigned 32-bit; in report mode that size is skipped
// and the result is 0. A file of another form ends the run (-6 or -7).
std::int64_t walk_riff_container(file_cursor& at, locate_mode mode, console& con);

}  // namespace tessik
