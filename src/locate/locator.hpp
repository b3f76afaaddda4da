// Finds the first frame: at the start of the file or of a RIFF data chunk's
// content, after one ID3v2 tag if there is one. There is no search for a
// frame sync: what stands there is taken as the first frame's header.
#pragma once

#include <cstdint>

#include "common/console.hpp"
#include "io/file_stream.hpp"
#include "io/raw_file.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// Report pass: opens the file read-only, says what it finds, and gives the
// first frame's header word, which has frame sync. Ends the run otherwise
// (-3, -6, -7, -8). No file stays open.
header_word probe_first_frame(const char* file_name, console& con, file_system& fs);

struct frame_data {
  file_stream stream;        // open for update, standing at the first frame's first byte
  std::int64_t data_length;  // bytes of MPEG data from there on
};

// Update pass: opens the file for update and measures the MPEG data. Prints
// only errors; ends the run when the file cannot be opened for update (-4)
// or its container is rejected (-6, -7). A failure of the file itself is
// thrown as stream_failure.
frame_data locate_frame_data(const char* file_name, console& con, file_system& fs);

}  // namespace tessik
