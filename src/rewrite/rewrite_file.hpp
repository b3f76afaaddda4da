// SPDX-License-Identifier: MIT
// Change mode's update pass and walk, on the file that its report pass
// read: the one way into the rewrite for the program and the library.
#pragma once

#include "common/failure.hpp"
#include "locate/locator.hpp"
#include "mpeg/header_word.hpp"
#include "rewrite/frame_walk.hpp"

namespace tessik {

// Locates the MPEG data of the file, which it takes, stamps the bits under
// stamped from the edited header into every frame, and closes the file; the
// outcome stands only once the close has put every byte in place. Fails as
// locate_frame_data does, and with file_failed when a read, write or close
// fails, a page cannot be had, or the file becomes shorter; every frame is
// whole then.
//
// With the program's handler of SIGBUS (faults), the frames are stamped by
// stores into a shared mapping of the MPEG data, where the file and the
// kernel allow it: no copy of the data, and a file that another program
// cuts is never grown back, since a store past its end is refused. Without
// it (the library), or where the file cannot be mapped, by copying: each
// window read, changed and written back. Both leave the same bytes.
// What the walk did goes into counts, where given.
result<walk_end> rewrite_file(const char* file_name, run_file&& file, header_word edited, header_word stamped,
                              const stop_request& stop, const bus_fault_handler* faults = nullptr,
                              walk_counts* counts = nullptr);

}  // namespace tessik
