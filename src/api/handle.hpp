// SPDX-License-Identifier: MIT
// The handles inside the library: what tessik_open, the tessik_file_ calls
// and tessik_close do, each with the core's own failure kept beside the
// library's words for it. The calls in one (tessik.cpp) are carried out by
// these and only put what they give into their own structs and the
// program's words; nothing else of the library drives a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/results.hpp"
#include "common/failure.hpp"
#include "io/raw_file.hpp"
#include "rewrite/frame_walk.hpp"
#include "tessik/tessik.h"

// An error as a handle keeps it.
struct tessik_error_state {
  int status = 0;
  int kind = TESSIK_KIND_NONE;
  int system_error = 0;
  std::string message;
  // The core's failure that the error words, and where it was met; none
  // for a bad argument, a frame without a length or a stop of a change.
  tessik::failure cause;
  tessik::failure_stage stage = tessik::failure_stage::before_walk;
};

struct tessik_file {
  std::mutex turn;  // one call at a time
  std::unique_ptr<tessik::raw_file> file;
  tessik::failure update_refused;  // why the file is not open for update; none when it is
  std::string name;
  tessik_error_state last;
};

namespace tessik {

// How a scan or a change on a handle is asked to stop, between two blocks
// of the file.
struct call_hooks {
  stop_request stop;  // asked there
  // Told there the bytes done and all of them, and once at the end; true
  // stops the call at that block (the answer at the end stops nothing).
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
  // Whether a change's report carries the walk's counts (frames, headers,
  // CRCs, where and how the chain ended), which cost a little on plain
  // frames: the calls in one give none.
  bool count = true;
};

// What a change found beyond its report, for the calls in one: the first
// frame as the report pass found it (its size set once it has), and how
// the walk ended.
struct change_details {
  tessik_first_frame before{};
  walk_end end;
  bool first_frame_alone = false;  // the first frame has no length: nothing after it was looked at
};

// Opens and locks the file for a handle named name in its messages; null,
// with error filled in, when it cannot. What an allocation throws is the
// caller's, here and in the calls below.
std::unique_ptr<tessik_file> open_file(file_system& fs, const char* path, std::string name,
                                       const tessik_open_options& options, tessik_error_state& error);

// The calls on an open handle, which leave their error in f.last and give
// their status.
int file_info(tessik_file& f, tessik_first_frame* info);
int file_scan(tessik_file& f, tessik_scan_result* result, const call_hooks& hooks);
int file_change(tessik_file& f, const tessik_edit& edit, tessik_change_report& report, const call_hooks& hooks,
                change_details* details = nullptr);

// Closes the handle's file, which the handle then lacks: the close's errno, or 0.
int close_file(tessik_file& f);

}  // namespace tessik
