// SPDX-License-Identifier: MIT
// The frame walk: stamps the chosen flags into every frame header of a file
// that stands open for update, in place.
#pragma once

#include <cstdint>

#include "io/file_stream.hpp"
#include "mpeg/header_word.hpp"
#include "rewrite/stop_request.hpp"

namespace tessik {

enum class walk_end {
  complete,                    // the MPEG data, the file or the frame chain ended
  later_frame_without_length,  // a later frame's header gives no length: it is written, none after it
  first_frame_without_length,  // the first frame's header gives no length: it alone is written
  interrupted,                 // the caller asked it to stop: it stopped between two windows
};

// Writes the edited header over the first frame's, then walks the frames
// from there, copying the stamped bits of the edited header into each
// header, until the MPEG data ends, a position lacks frame sync or a header
// would reach past the end of the data. What may change in the file: the
// flag bits of the visited headers, the CRC words of the visited protected
// frames, and the music CRC and tag CRC of a LAME/Info tag whose tag CRC
// matched. Nothing else, and the file's length never.
//
// Every frame is changed whole or not at all, whatever stops the walk: its
// header and CRC word go back to the file in one write. The first frame,
// with its Info tag, is written last, once every other frame is in place,
// so a walk that fails or is interrupted leaves it as it was, and running
// the same command again finishes the edit. A failure of the file is thrown
// as a failure (file_failed).
walk_end rewrite_frames(file_stream& stream, std::int64_t first_frame, std::int64_t data_length, header_word edited,
                        header_word stamped, const stop_request& stop);

}  // namespace tessik
