// SPDX-License-Identifier: MIT
// Finds the first frame: at the start of the file or of a RIFF data chunk's
// content, after one ID3v2 tag if there is one. There is no search for a
// frame sync: what stands there is taken as the first frame's header.
#pragma once

#include <cstdint>
#include <memory>

#include "common/console.hpp"
#include "io/file_stream.hpp"
#include "io/raw_file.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// A change run's file, kept open from the probe to the end of the run for
// its exclusive lock, so that a second run on the same file waits for this
// one and then works on its result.
using held_file = std::unique_ptr<raw_file>;

// Report pass: opens the file read-only, locks it before reading anything,
// says what it finds, and gives the first frame's header word, which has
// frame sync. Ends the run otherwise (-3, -6, -7, -8). Without hold the lock
// is shared and the file is closed; with it the lock is exclusive and the
// file is left open in *hold.
header_word probe_first_frame(const char* file_name, console& con, file_system& fs, held_file* hold = nullptr);

struct frame_data {
  file_stream stream;        // open for update
  std::int64_t first_frame;  // where the first frame's first byte stands
  std::int64_t data_length;  // bytes of MPEG data from there on
  std::int64_t file_size;    // when the file was opened; the stream holds it to that
};

// Update pass: opens the file for update and measures the MPEG data: up to
// the end of the RIFF data chunk, or for a bare stream up to the trailing
// ID3v1 and APEv2 tags or the end of the file. Prints only errors; ends the
// run when the file cannot be opened for update (-4) or its container is
// rejected (-6, -7). A failure of the file itself is thrown as
// stream_failure.
frame_data locate_frame_data(const char* file_name, console& con, file_system& fs);

}  // namespace tessik
