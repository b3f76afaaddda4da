// SPDX-License-Identifier: MIT
// How a chain of frames ends, as the change's walk and the scan follow it:
// from the first frame, each header at the place that the length of the
// one before gives, while its four bytes lie inside the MPEG data.
#pragma once

namespace tessik {

enum class chain_end {
  data_end,   // no whole header left before the end of the MPEG data
  no_sync,    // a position without frame sync: a change leaves the frames after it alone
  no_length,  // a frame without a length (free format or a reserved field)
};

}  // namespace tessik
