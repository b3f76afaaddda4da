// SPDX-License-Identifier: MIT
#include "run/file_run.hpp"

#include <algorithm>
#include <utility>

namespace tessik {

// Carries a run in two steps that hand the open file from one to the next. The first opens and
// probes it, and returns a failure as a value. The second moves the file into the locating of the
// data, stamps the frames and closes it; what fails there is thrown, and change_frames turns it
// into an outcome.
first_frame_run run_to_first_frame(const char* file_name, bool change, file_system& fs, const open_hooks& hooks) {
  first_frame_run run;
  result<run_file> opened = open_run_file(file_name, change, fs, hooks.waiting, hooks.stop, hooks.wait);
  if (!opened.ok()) {
    run.failed = opened.error();
    return run;
  }
  run.file = std::move(opened.value());
  probe_result probe = probe_first_frame(run.file);
  run.found = probe.found;
  run.failed = probe.failed;
  return run;
}

namespace {

void walk_frames(frame_data& data, header_word stamped, const walk_hooks& hooks, change_outcome& out) {
  out.first_frame = data.first_frame;
  // What the walk asks between two windows: the caller's stop, then its progress.
  struct asked_between {
    const walk_hooks& hooks;
    std::int64_t first_frame;
    std::uint64_t total;
    static bool stop(void* context, std::int64_t next_frame) {
      const auto& a = *static_cast<const asked_between*>(context);
      if (a.hooks.stop()) return true;
      if (!a.hooks.progress) return false;
      // The next frame may begin past the data's end: with first_frame 1000 and total 5000, a
      // next_frame of 6200 gives 5200, told as 5000.
      const auto done = static_cast<std::uint64_t>(std::max<std::int64_t>(next_frame - a.first_frame, 0));
      return a.hooks.progress(std::min(done, a.total), a.total);
    }
  };
  const asked_between asked{hooks, data.first_frame,
                            static_cast<std::uint64_t>(std::max<std::int64_t>(data.data_length, 0))};
  between_windows between;
  // between points at asked, which must therefore outlive the call of rewrite_frames; stop only
  // reads through the pointer.
  if (hooks.stop.asked != nullptr || hooks.progress)
    between = {asked_between::stop, const_cast<asked_between*>(&asked)};
  if (hooks.faults) {
    // The first frame's header is written whatever the data's length.
    const std::int64_t end = std::max(data.first_frame + data.data_length, data.first_frame + 4);
    // Data claimed to run past the file's end is left unmapped.
    if (end <= data.file_size) throw_if(data.stream.map_data(data.first_frame, end, map_use::writing, *hooks.faults));
  }
  out.end = rewrite_frames(data.stream, data.first_frame, data.data_length, out.edited, stamped, between,
                           hooks.count ? &out.counts : nullptr);
  // Set before the close, so it stays true when the close throws; a throw from rewrite_frames
  // leaves it false.
  out.first_frame_written = out.end.kind != end_kind::stopped;
  throw_if(data.stream.close());
  // A walk that went as far as the chain goes is done with the data.
  const bool done = out.end.kind == end_kind::data_end || out.end.kind == end_kind::no_sync;
  if (done && hooks.progress) hooks.progress(asked.total, asked.total);
}

}  // namespace

change_outcome change_frames(first_frame_run&& run, const flag_options& options, const walk_hooks& hooks) {
  change_outcome out;
  out.edited = edited_header(run.found.header, options);
  out.first_frame = run.found.first_frame;
  try {
    frame_data data = locate_frame_data(std::move(run.file));
    walk_frames(data, stamped_bits(options), hooks, out);
  } catch (const failure& f) {
    // Replaces only the end: the edited header, first_frame and any counts gathered so far stay in
    // the outcome.
    out.end = {end_kind::failed, -1, f};
  }
  return out;
}

}  // namespace tessik
