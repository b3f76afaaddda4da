// SPDX-License-Identifier: MIT
#include "rewrite/rewrite_file.hpp"

#include <algorithm>
#include <utility>

namespace tessik {

// Locates the MPEG data, maps it where a SIGBUS handler is given, walks the frames and closes the
// stream, in that order. A failure thrown after the locate is caught here and returned under the
// file's name.
result<walk_end> rewrite_file(const char* file_name, run_file&& file, header_word edited, header_word stamped,
                              const stop_request& stop, const bus_fault_handler* faults, walk_counts* counts) {
  result<frame_data> located = locate_frame_data(file_name, std::move(file));
  if (!located.ok()) return located.error();
  frame_data& data = located.value();
  try {
    if (faults) {
      // The first frame's header is written whatever the data's length.
      const std::int64_t end = std::max(data.first_frame + data.data_length, data.first_frame + 4);
      int error = 0;
      // With data at offset 100 and a length of 2, end is 104; a file shorter than that is not
      // mapped.
      if (end <= data.file_size && data.stream.map_data(data.first_frame, end, map_use::writing, *faults, error)) {
        must(error);
      }
    }
    const walk_end end = rewrite_frames(data.stream, data.first_frame, data.data_length, edited, stamped, stop, counts);
    // Inside the try, so a failing close replaces the walk's outcome.
    must(data.stream.close());
    return end;
  } catch (const failure& f) {
    return failure{f.kind, f.system_error, file_name};
  }
}

}  // namespace tessik
