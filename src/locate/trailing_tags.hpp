// SPDX-License-Identifier: MIT
// The tags that taggers append to a bare MPEG stream: an ID3v1 tag in the
// last 128 bytes, and an APEv2 tag before it or at the end. The MPEG data
// ends where they begin, so that a frame cut short by the tag is never
// taken to run on into it.
#pragma once

#include <cstdint>

#include "io/file_stream.hpp"

namespace tessik {

// Where the trailing tags begin, or file_size when there are none. An APEv2
// tag counts only when it begins at or after first_frame.
std::int64_t trailing_tags_start(file_stream& stream, std::int64_t file_size, std::int64_t first_frame);

}  // namespace tessik
