// SPDX-License-Identifier: MIT
// The runs of a show and a change, given once for both front ends: open and
// lock, the report pass up to the first frame, then for a change the edit,
// the update pass, the walk and the close. The program (cli/) turns their
// outcomes into its lines and exit status, the library (api/) into its
// results and messages; neither repeats a step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/failure.hpp"
#include "common/stop_request.hpp"
#include "flags/flag_fields.hpp"
#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"
#include "locate/findings.hpp"
#include "locate/locator.hpp"
#include "mpeg/header_word.hpp"
#include "rewrite/frame_walk.hpp"

namespace tessik {

// How a run waits for another program's lock on its file.
struct open_hooks {
  std::function<void()> waiting;  // called once, before the run starts to wait
  stop_request stop;              // asked while it waits
  lock_wait wait;
};

// A file open and locked for a run and read up to its first frame: a show
// ends here, a change goes on from here.
struct first_frame_run {
  run_file file;   // open and locked; empty when the open failed
  findings found;  // what the report pass found, as far as it came
  failure failed;  // why the open or the report pass stopped
  bool opened() const { return file.file != nullptr; }
};

// Opens the named file, for update in change mode (read-only where that
// cannot be), locks it as open_run_file does, and reads it up to the first
// frame's header.
first_frame_run run_to_first_frame(const char* file_name, bool change, file_system& fs, const open_hooks& hooks);

// How a change's walk runs.
struct walk_hooks {
  stop_request stop;  // asked between two windows
  // Told between two windows the bytes of MPEG data done and all of them,
  // and once at the end of a complete walk; true stops the walk there.
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // The program's handler of SIGBUS: with it, the frames are stamped by
  // stores into a shared mapping of the MPEG data, where the file and the
  // kernel allow it: no copy of the data, and a file that another program
  // cuts is never grown back, since a store past its end is refused.
  // Without it (the library), or where the file cannot be mapped, by
  // copying: each window read, changed and written back. Both leave the
  // same bytes.
  const bus_fault_handler* faults = nullptr;
  bool count = false;  // whether the outcome carries the walk's counts, which cost a little on plain frames
};

struct change_outcome {
  header_word edited = 0;        // the first frame's header as the change leaves it
  std::int64_t first_frame = 0;  // where it stands
  // How the walk ended and where; failed where the update pass or the walk
  // failed (every frame is whole then), with what failed: a refusal of the
  // update pass (cannot_update, a RIFF kind) before anything was written,
  // or a failure of the file.
  walk_end end;
  walk_counts counts;  // where asked
  // Whether the first frame's header and tag are as edited in the file: a
  // walk that stopped, or failed before its last writes, leaves them as
  // they were.
  bool first_frame_written = false;
  bool first_frame_alone() const { return end.kind == end_kind::no_length && end.at == first_frame; }
};

// The change of a run that reached its first frame, whose file it takes:
// edits the first frame's header by the options, locates the MPEG data,
// stamps the bits of the given fields into every frame, and closes the
// file; the outcome stands only once the close has put every byte in
// place. The one place where the failures of a change are caught.
change_outcome change_frames(first_frame_run&& run, const flag_options& options, const walk_hooks& hooks);

}  // namespace tessik
