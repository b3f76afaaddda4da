// SPDX-License-Identifier: MIT
// The C API's handles: one open and one lock of a file, lent to each call
// of the core on it, and the errors of the library's own words that each
// call leaves in the handle. Nothing of the program's front end is used.
// The calls in one are carried out by these too (api/handle.hpp).
#define TESSIK_BUILDING
#include "api/handle.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "api/borrowed_file.hpp"
#include "api/results.hpp"
#include "api/sized.hpp"
#include "common/errno_text.hpp"
#include "flags/flag_fields.hpp"
#include "io/system_file.hpp"
#include "run/file_run.hpp"
#include "scan/scan.hpp"
#include "tessik/tessik.h"

#if defined(_WIN32)
#include <charconv>

#include "common/utf16.hpp"
#endif

namespace tessik {
namespace {

// The message reads name, then what, then the system's text if system_error is not 0: "a.mp3:
// cannot be read: " and the errno's words, or just "a.mp3: is not a regular file". The cause stays
// empty here; the overload that takes a failure fills it in afterwards.
tessik_error_state error_of(int status, int kind, int system_error, std::string_view name, std::string_view what) {
  std::string line(name);
  line += ": ";
  line += what;
  if (system_error != 0) line += ": " + errno_text(system_error);
  return {status, kind, system_error, std::move(line), {}};
}

// One row of the table below. The view in what points at string literals, so a row may be copied
// and kept freely.
struct library_words {
  int status;
  int kind;
  std::string_view what;
  bool with_system_error;  // the errno goes into the error and its message
};

// The library's table: the status, kind and words of each kind of failure.
library_words words_of(failure f, failure_stage stage) {
  // The stage is looked at before the kind, since the same file failure means "cannot read" before
  // the walk but an unfinished rewrite once the walk has begun. Kinds that are no file failure go
  // on to the switch at either stage.
  if (stage == failure_stage::in_walk && is_file_failure(f.kind)) {
    if (f.kind == failure_kind::cut)
      return {TESSIK_REWRITE_FAILURE, TESSIK_KIND_FILE_SHRANK, "became shorter under the call", false};
    // An ENOMEM under another kind, such as a failed read, counts as a shortage of memory too. A
    // cut file is answered before this, so it stays TESSIK_KIND_FILE_SHRANK whatever its errno.
    if (f.kind == failure_kind::no_memory || f.system_error == ENOMEM) {
      return {TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_MEMORY, "failed", true};
    }
    return {TESSIK_REWRITE_FAILURE, TESSIK_KIND_FILE_FAILED, "failed", true};
  }
  switch (f.kind) {
    case failure_kind::cannot_open: return {TESSIK_CANNOT_READ, TESSIK_KIND_CANNOT_OPEN, "cannot be opened", true};
    case failure_kind::not_regular_file:
      return {TESSIK_CANNOT_READ, TESSIK_KIND_NOT_REGULAR, "is not a regular file", false};
    case failure_kind::read_failed: return {TESSIK_CANNOT_READ, TESSIK_KIND_READ_FAILED, "cannot be read", true};
    case failure_kind::cannot_update:
      return {TESSIK_CANNOT_UPDATE, TESSIK_KIND_CANNOT_UPDATE, "cannot be opened for writing", true};
    case failure_kind::opened_for_appending:
      return {TESSIK_CANNOT_UPDATE, TESSIK_KIND_CANNOT_UPDATE, "cannot be changed in place: opened for appending",
              false};
    case failure_kind::busy: return {TESSIK_BUSY, TESSIK_KIND_BUSY, "is locked by another program", false};
    case failure_kind::stopped: return {TESSIK_INTERRUPTED, TESSIK_KIND_STOPPED, "stopped as asked", false};
    case failure_kind::real_pcm:
      return {TESSIK_REAL_PCM, TESSIK_KIND_REAL_PCM, "is a RIFF WAVE file of PCM audio", false};
    case failure_kind::unknown_riff_form:
      return {TESSIK_UNKNOWN_RIFF, TESSIK_KIND_RIFF_FORM, "is a RIFF form other than RMP3 and WAVE", false};
    case failure_kind::unknown_rmp3_chunk:
      return {TESSIK_UNKNOWN_RIFF, TESSIK_KIND_RMP3_CHUNK, "is an RMP3 file whose first chunk is not the data chunk",
              false};
    case failure_kind::unknown_wave_format:
      return {TESSIK_UNKNOWN_RIFF, TESSIK_KIND_WAVE_FORMAT, "is a WAVE file of a format other than MPEG Layer-3",
              false};
    case failure_kind::unknown_wave_chunk:
      return {TESSIK_UNKNOWN_RIFF, TESSIK_KIND_WAVE_CHUNK, "is a WAVE file whose chunks are not fmt, then fact or data",
              false};
    case failure_kind::not_mpeg:
      return {TESSIK_NOT_MPEG, TESSIK_KIND_NOT_MPEG, "has no MPEG audio frame header where the first frame must be",
              false};
    case failure_kind::none:
    case failure_kind::write_failed:
    case failure_kind::cut:
    case failure_kind::no_memory: break;
  }
  // What breaks out of the switch has no row for the time before the walk. It is looked up again
  // as if met in the walk, where write_failed, cut and no_memory have their words.
  return words_of(f, failure_stage::in_walk);
}

// A core failure in the library's words, kept with them.
tessik_error_state error_of(const failure& f, std::string_view name, failure_stage stage = failure_stage::before_walk) {
  const library_words w = words_of(f, stage);
  // Where the row does not want the errno, 0 goes in, which keeps it out of both the message and
  // the system_error field. The cause set below still holds the failure whole.
  tessik_error_state e = error_of(w.status, w.kind, w.with_system_error ? f.system_error : 0, name, w.what);
  // EBADF, as for a read-only descriptor: callers that branch on the errno
  // see the one failure that both are.
  if (f.kind == failure_kind::opened_for_appending) e.system_error = EBADF;
  e.cause = f;
  e.stage = stage;
  return e;
}

// Copies an error out to the caller's struct, which may be null. A size too small to hold even the
// size field counts as a struct that was not set up, and nothing is written. It is called after a
// success too, and then the caller's struct is filled with status 0 and an empty message.
void give_error(tessik_file_error* to, const tessik_error_state& e) {
  if (to == nullptr || to->size < sizeof to->size) return;
  tessik_file_error out{};
  out.status = e.status;
  out.kind = e.kind;
  out.system_error = e.system_error;
  copy_text(out.message, sizeof out.message, e.message);
  give_sized(to, out);
}

// Keeps the error of the call that ends in the handle; gives its status.
int keep_error(tessik_file& f, tessik_error_state e) {
  // Replaces whatever the previous call left, so a success must be kept as well, or
  // tessik_file_last_error would go on giving an old failure.
  f.last = std::move(e);
  return f.last.status;
}

// The state of no error: status 0, TESSIK_KIND_NONE and an empty message, all from the defaults of
// the struct.
const tessik_error_state SUCCEEDED{};

tessik_error_state bad_argument(std::string_view name, std::string_view what) {
  return error_of(TESSIK_USAGE, TESSIK_KIND_BAD_ARGUMENT, 0, name, what);
}

// The option wait_ms counts only with TESSIK_WAIT_AT_MOST. Any wait value other than the two
// tested gives a default lock_wait.
lock_wait wait_of(const tessik_open_options& o) {
  if (o.wait == TESSIK_WAIT_NEVER) return wait_at_most(0);
  if (o.wait == TESSIK_WAIT_AT_MOST) return wait_at_most(o.wait_ms);
  return {};
}

// The part that all the open calls share: takes the options over, opens, and hands out the handle
// or the error. *file is written on success alone, so the null that the callers put there stays
// after a failure. An allocation that throws goes through to the caller's catch, which words it.
int open_with(file_system& fs, const char* path, std::string name, const tessik_open_options* given, tessik_file** file,
              tessik_file_error* error) {
  tessik_open_options o;
  tessik_open_options_init(&o);
  if (given != nullptr) {
    // The size field must itself lie inside the struct that the caller describes; below that, size
    // cannot be relied on for the copy.
    if (given->size < sizeof given->size) {
      give_error(error, bad_argument(name, "the size of the options is too small"));
      return TESSIK_USAGE;
    }
    // Copies the part that both sides know. If o has 32 bytes and an older caller gives 24, the
    // last 8 keep the defaults set above; if a newer caller gives 40, its last 8 are not read.
    std::memcpy(&o, given, std::min(given->size, sizeof o));
  }
  tessik_error_state failed;
  std::unique_ptr<tessik_file> handle = open_file(fs, path, std::move(name), o, failed);
  give_error(error, failed);
  // From here the handle belongs to the caller, who gives it back with tessik_close.
  if (handle) *file = handle.release();
  return failed.status;
}

// The run of a call, up to the first frame, on the handle's open file.
first_frame_run run_to_first_frame(tessik_file& f, bool change) {
  // The run that is returned may outlive lent: a borrowed_file refers to the handle's own file and
  // not to the file system that made it. The handle's file must therefore stay open for as long as
  // the run is used.
  borrowed_file_system lent(*f.file, f.update_refused);
  return run_to_first_frame(f.name.c_str(), change, lent, {});
}

// What the scan asks between two blocks: the caller's stop, and whether
// the progress asked to stop.
struct scan_stop {
  // A reference, so the hooks must outlive the scan that asks through this struct.
  const call_hooks& hooks;
  bool by_progress = false;
  static bool asked(void* context) {
    auto& s = *static_cast<scan_stop*>(context);
    // Once the progress has asked to stop, that answer stands and the caller's own stop is no
    // longer asked.
    return s.by_progress || s.hooks.stop();
  }
};

// Turns the walk's end into the report's. A failed end has two outcomes: a file failure may have
// come after some frames were written, any other failure means that the change did not start.
tessik_change_end change_end_of(const walk_end& end) {
  switch (end.kind) {
    case end_kind::data_end: return TESSIK_CHANGE_DATA_END;
    case end_kind::no_sync: return TESSIK_CHANGE_NO_SYNC;
    case end_kind::no_length: return TESSIK_CHANGE_NO_LENGTH;
    case end_kind::stopped: return TESSIK_CHANGE_STOPPED;
    case end_kind::failed: break;
  }
  // A refusal of the update pass comes before anything is written.
  return is_file_failure(end.failed.kind) ? TESSIK_CHANGE_FILE_FAILED : TESSIK_CHANGE_NOT_STARTED;
}

// Runs a call on a handle, its turn taken; nothing but its result leaves.
template <class Call>
int on_handle(tessik_file* f, Call call) {
  // Without a handle there is no place to keep an error, so the status is all that the caller
  // gets.
  if (f == nullptr) return TESSIK_USAGE;
  // Taken outside the try block, so that it is still held in the catch, where f->last is written.
  const std::lock_guard<std::mutex> turn(f->turn);
  try {
    return call(*f);
  } catch (...) {  // memory: nothing else leaves the core
    return keep_error(*f, error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_MEMORY, ENOMEM, f->name, "failed"));
  }
}

// Run options as the caller sized them, defaults for what an older caller lacks.
bool run_options_of(const tessik_run_options* given, tessik_run_options& o) {
  // False means that the size given is too small to be one. Null options are valid and give the
  // defaults.
  tessik_run_options_init(&o);
  if (given == nullptr) return true;
  if (given->size < sizeof given->size) return false;
  // An older caller's shorter struct overwrites just its own leading fields, and the rest keep
  // their defaults.
  std::memcpy(&o, given, std::min(given->size, sizeof o));
  return true;
}

// The run options' progress as a call's hooks: non-zero stops the call.
call_hooks hooks_of(const tessik_run_options& o) {
  call_hooks hooks;
  if (o.progress != nullptr) {
    // The lambda holds o by reference, so the options must live until the call that uses these
    // hooks has returned. Any non-zero answer of the C callback becomes true, which asks for a
    // stop.
    hooks.progress = [&o](std::uint64_t done, std::uint64_t total) { return o.progress(done, total, o.context) != 0; };
  }
  return hooks;
}

}  // namespace

// The handle takes over the open file together with its lock. Failing to get update access need
// not fail the open: the reason is kept in update_refused, the handle can still be read, and a
// later change is refused with that reason.
std::unique_ptr<tessik_file> open_file(file_system& fs, const char* path, std::string name,
                                       const tessik_open_options& options, tessik_error_state& error) {
  result<run_file> opened = open_run_file(path, options.update != 0, fs, {}, stop_of(options), wait_of(options));
  if (!opened.ok()) {
    error = error_of(opened.error(), name);
    return nullptr;
  }
  auto handle = std::make_unique<tessik_file>();
  handle->file = std::move(opened.value().file);
  // A handle that was not opened for update gets a refusal made here, EBADF as for a read-only
  // descriptor. Otherwise the core's own finding is taken, which is empty when the file may be
  // changed.
  handle->update_refused =
      options.update != 0 ? opened.value().update_refused : failure{failure_kind::cannot_update, EBADF};
  handle->name = std::move(name);
  error = SUCCEEDED;
  return handle;
}

// Gives the flag code of the first frame on success, so the value returned can differ from the
// status kept in the handle, which is then 0.
int file_info(tessik_file& f, tessik_first_frame* info) {
  const first_frame_run run = run_to_first_frame(f, false);
  tessik_first_frame out{};
  fill_first_frame(out, run.found);
  // Comes before the test for failure, so the caller also sees what was found up to the point
  // where the run failed, such as the container.
  if (info != nullptr) give_sized(info, out);
  if (run.failed) return keep_error(f, error_of(run.failed, f.name));
  keep_error(f, SUCCEEDED);
  return out.flag_code;
}

// Scans the whole chain of frames. A result is given in every case, but after a failure or a stop
// it is the empty one, so partial counts do not reach the caller as if they were whole.
int file_scan(tessik_file& f, tessik_scan_result* result, const call_hooks& hooks) {
  borrowed_file_system lent(*f.file, f.update_refused);
  scan_stop stop{hooks};
  scan_options so;
  if (hooks.progress) {
    // The progress hook can only be heard here; its wish to stop is noted in stop and takes effect
    // when the scan next asks scan_stop::asked. Both locals are used by reference and must outlive
    // scan_file.
    so.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (hooks.progress(done, total)) stop.by_progress = true;
    };
  }
  // Set only when somebody can ask for a stop; otherwise the scan keeps its default stop request.
  if (hooks.progress || hooks.stop.asked != nullptr) so.stop = {scan_stop::asked, &stop};
  // The template needs its namespace here, because the parameter named result hides it.
  tessik::result<scan_findings> scanned = scan_file(f.name.c_str(), lent, so);
  if (!scanned.ok()) {
    if (result != nullptr) give_sized(result, empty_scan_result());
    return keep_error(f, error_of(scanned.error(), f.name));
  }
  const walk_end& end = scanned.value().end;
  if (end.kind == end_kind::stopped || end.kind == end_kind::failed) {
    if (result != nullptr) give_sized(result, empty_scan_result());
    // A stop carries no failure in the walk's end, so one is made for it, and both cases are then
    // worded in the same way.
    const failure f_end = end.kind == end_kind::stopped ? failure{failure_kind::stopped, 0} : end.failed;
    return keep_error(f, error_of(f_end, f.name, failure_stage::in_walk));
  }
  // A chain that ended at a lost sync or at a frame without a length still counts as a scan that
  // succeeded; the result's end field tells which it was.
  if (result != nullptr) give_sized(result, scan_result_of(scanned.value()));
  return keep_error(f, SUCCEEDED);
}

// Works in the order of check, report pass, walk, report. The report is filled step by step, so
// each early return leaves in it what was known by then; the caller must pass it zeroed.
int file_change(tessik_file& f, const tessik_edit& edit, tessik_change_report& report, const call_hooks& hooks,
                change_details* details) {
  flag_options options;
  // The order must be that of FLAG_FIELDS, since choices_of pairs the two by index.
  const int asked[] = {edit.private_bit, edit.copyright, edit.original, edit.emphasis};
  // Checked before the file is looked at, so a bad edit costs no reading and changes nothing.
  if (!choices_of(asked, options)) {
    return keep_error(f, bad_argument(f.name, "the change takes no field, or a value that its field does not take"));
  }
  first_frame_run run = run_to_first_frame(f, true);
  if (details != nullptr) {
    fill_first_frame(details->before, run.found);
    // The size doubles as the mark that before was filled in; it stays 0 when the edit was refused
    // above.
    details->before.size = sizeof details->before;
  }
  if (run.failed) return keep_error(f, error_of(run.failed, f.name));
  report.header_before = run.found.header;
  // Copied out now because run is moved into change_frames, while the header is needed again after
  // the walk.
  const header_word run_header = run.found.header;

  walk_hooks walk;
  walk.count = hooks.count;
  walk.stop = hooks.stop;
  walk.progress = hooks.progress;
  const change_outcome changed = change_frames(std::move(run), options, walk);
  if (details != nullptr) {
    details->end = changed.end;
    details->first_frame_alone = changed.first_frame_alone();
  }
  // As the change leaves the file: a walk that stopped, or failed before
  // its last writes, leaves the first frame as it was.
  const header_word left = changed.first_frame_written ? changed.edited : run_header;
  // From here to the flags, everything in the report is derived from the one header that is now in
  // the file, so header, code and fields agree.
  report.header_after = left;
  report.flag_code = flag_code(left);
  const tessik_flags after = flags_of(left);
  report.private_bit = after.private_bit;
  report.copyright = after.copyright;
  report.original = after.original;
  report.emphasis = after.emphasis;
  // Set before the return for a failed walk, so that a caller who gets an error can still tell a
  // change that never started from one broken off by the file.
  report.end = change_end_of(changed.end);
  if (changed.end.kind == end_kind::failed) {
    return keep_error(f, error_of(changed.end.failed, f.name, failure_stage::in_walk));
  }
  report.frames = changed.counts.frames;
  report.headers_changed = changed.counts.headers_changed;
  report.crcs_changed = changed.counts.crc_words_changed;
  report.crcs_set_right = changed.counts.crcs_set_right;
  report.tags_changed = changed.counts.tags_changed;
  report.end_offset = changed.end.at;
  // The counts are already in the report here, so the two ends that give an error still tell how
  // far the change came.
  switch (report.end) {
    case TESSIK_CHANGE_NO_LENGTH:
      return keep_error(f, error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_LENGTH, 0, f.name,
                                    "has a frame without a length (free format or a reserved field): no frame "
                                    "after it was changed"));
    case TESSIK_CHANGE_STOPPED:
      return keep_error(f, error_of(TESSIK_INTERRUPTED, TESSIK_KIND_STOPPED, 0, f.name,
                                    "stopped as asked; the same change again finishes it"));
    // This leaves the data's end and a lost sync, which both count as success; the two ends made
    // from a failed walk have returned above.
    default: break;
  }
  keep_error(f, SUCCEEDED);
  return report.flag_code;
}

// A handle whose file is already gone gives 0, so a second call does no harm. The pointer is
// dropped even when the close fails, and that close is not tried again.
int close_file(tessik_file& f) {
  const int error = f.file ? f.file->close() : 0;
  f.file.reset();
  return error;
}

}  // namespace tessik

extern "C" {

TESSIK_API int tessik_version_number(void) { return TESSIK_VERSION_NUMBER; }

// The texts are literals that the caller must not free. Calls that succeed may return a flag code
// in place of a status, so a number of 0 or more without a case is described as one; 0 itself
// reads "success".
TESSIK_API const char* tessik_strerror(int status) {
  switch (status) {
    case 0: return "success";
    case TESSIK_USAGE: return "the request is not one that the library takes";
    case TESSIK_CANNOT_READ: return "the file cannot be opened or read";
    case TESSIK_CANNOT_UPDATE: return "the file cannot be opened for writing";
    case TESSIK_REAL_PCM: return "a RIFF WAVE file of PCM audio";
    case TESSIK_UNKNOWN_RIFF: return "a RIFF layout that is not handled";
    case TESSIK_NOT_MPEG: return "no MPEG audio frame header where the first frame must be";
    case TESSIK_REWRITE_FAILURE: return "the change could not be finished";
    case TESSIK_INTERRUPTED: return "stopped as asked";
    case TESSIK_BUSY: return "the file is locked by another program";
    default: break;
  }
  return status >= 0 ? "a flag code" : "an unknown status";
}

TESSIK_API int tessik_open(const char* path, const tessik_open_options* options, tessik_file** file,
                           tessik_file_error* error) {
  using namespace tessik;
  if (file == nullptr || path == nullptr) {
    // A null path is replaced before the name is made, since a string_view cannot be built from a
    // null pointer.
    give_error(error, bad_argument(path == nullptr ? "(no name)" : path, "no name or no place for the handle"));
    return TESSIK_USAGE;
  }
  *file = nullptr;
  try {
#if defined(_WIN32)
    // The message says "(a name)" because the bytes of the path are not valid text and cannot be
    // shown in it.
    if (!is_utf8(path)) {
      give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_BAD_NAME, 0, "(a name)", "is not valid UTF-8"));
      return TESSIK_CANNOT_READ;
    }
#endif
    system_file_system fs;
    // The path serves twice: to open the file, and as the name in the handle's messages.
    return open_with(fs, path, path, options, file, error);
  } catch (...) {
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, path, "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
}

TESSIK_API int tessik_open_fd(int fd, const char* name, const tessik_open_options* options, tessik_file** file,
                              tessik_file_error* error) {
  using namespace tessik;
  // Without a name the messages use the number: fd 5 is shown as "descriptor 5".
  const std::string shown = name != nullptr ? std::string(name) : "descriptor " + std::to_string(fd);
  if (file == nullptr) {
    give_error(error, bad_argument(shown, "no place for the handle"));
    return TESSIK_USAGE;
  }
  *file = nullptr;
#if defined(_WIN32)
  (void)options;
  give_error(error, bad_argument(shown, "descriptors are not taken on Windows"));
  return TESSIK_USAGE;
#else
  try {
    // Needed for this open alone; the handle keeps the file that it gives, while the descriptor
    // remains the caller's to close.
    descriptor_file_system fs(fd);
    return open_with(fs, shown.c_str(), shown, options, file, error);
  } catch (...) {
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, shown, "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
#endif
}

#if defined(_WIN32)
TESSIK_API int tessik_open_w(const wchar_t* path, const tessik_open_options* options, tessik_file** file,
                             tessik_file_error* error) {
  using namespace tessik;
  // Cleared ahead of the argument checks, so a null path also leaves the caller with a null
  // handle.
  if (file != nullptr) *file = nullptr;
  try {
    // The name goes to the system unit for unit, a lone surrogate too (to_utf16
    // gives back what to_utf8 made of it); the messages take valid UTF-8.
    const std::string shown = path != nullptr ? to_valid_utf8(path) : "(no name)";
    if (file == nullptr || path == nullptr) {
      give_error(error, bad_argument(shown, "no name or no place for the handle"));
      return TESSIK_USAGE;
    }
    system_file_system fs;
    return open_with(fs, to_utf8(path).c_str(), shown, options, file, error);
  } catch (...) {
    // The converted name was local to the try block and is gone here, hence the fixed words.
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, "(a name)", "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
}

TESSIK_API int tessik_open_handle(void* handle, const char* name, const tessik_open_options* options,
                                  tessik_file** file, tessik_file_error* error) {
  using namespace tessik;
  if (file != nullptr) *file = nullptr;
  try {
    // Two hex digits for each byte hold the largest value: 16 digits for a handle of 8 bytes. No
    // room is needed for a terminator, as to_chars writes none and the string is built up to
    // hex.ptr.
    char digits[2 * sizeof handle];
    const std::to_chars_result hex =
        std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(handle), 16);
    const std::string shown = name != nullptr ? std::string(name) : "handle 0x" + std::string(digits, hex.ptr);
    if (file == nullptr) {
      give_error(error, bad_argument(shown, "no place for the handle"));
      return TESSIK_USAGE;
    }
    handle_file_system fs(handle);
    return open_with(fs, shown.c_str(), shown, options, file, error);
  } catch (...) {
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, name != nullptr ? name : "(a handle)",
                               "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
}
#endif

TESSIK_API int tessik_file_info(tessik_file* file, tessik_first_frame* info) {
  using namespace tessik;
  return on_handle(file, [&](tessik_file& f) {
    // Checked inside on_handle, so that the refusal is kept in the handle for
    // tessik_file_last_error.
    if (info != nullptr && info->size < sizeof info->size)
      return keep_error(f, bad_argument(f.name, "the size of the info is too small"));
    return file_info(f, info);
  });
}

TESSIK_API int tessik_file_scan(tessik_file* file, tessik_scan_result* result, const tessik_run_options* options) {
  using namespace tessik;
  return on_handle(file, [&](tessik_file& f) {
    tessik_run_options o;
    // Both sizes are checked before the scan starts, so a long read is not wasted on a result that
    // could not be given.
    if (!run_options_of(options, o) || (result != nullptr && result->size < sizeof result->size)) {
      return keep_error(f, bad_argument(f.name, "the size of the result or of the options is too small"));
    }
    return file_scan(f, result, hooks_of(o));
  });
}

TESSIK_API int tessik_file_change(tessik_file* file, const tessik_edit* edit, tessik_change_report* report,
                                  const tessik_run_options* options) {
  using namespace tessik;
  return on_handle(file, [&](tessik_file& f) {
    tessik_run_options o;
    // The order matters: edit is tested for null before its size is read, and likewise report.
    if (!run_options_of(options, o) || edit == nullptr || edit->size < sizeof edit->size ||
        (report != nullptr && report->size < sizeof report->size)) {
      return keep_error(f, bad_argument(f.name, "no change, or the size of a struct is too small"));
    }
    // Fields that an older caller's edit lacks are left.
    tessik_edit e;
    tessik_edit_init(&e);
    std::memcpy(&e, edit, std::min(edit->size, sizeof e));
    // The change fills this local report, and the caller's struct is written once, at the end,
    // whatever its size.
    tessik_change_report out{};
    int status = 0;
    // A catch of its own, inside the one of on_handle: that one could return just a status, while
    // here the report is still given, with its end saying that the change broke off.
    try {
      status = file_change(f, e, out, hooks_of(o));
    } catch (...) {
      out.end = TESSIK_CHANGE_FILE_FAILED;
      status = keep_error(f, error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_MEMORY, ENOMEM, f.name, "failed"));
    }
    if (report != nullptr) give_sized(report, out);
    return status;
  });
}

// Waits for a call that is running on the handle, then gives what it left. Reading does not clear
// the error, so asking twice gives the same answer. The status is returned even when error is
// null.
TESSIK_API int tessik_file_last_error(tessik_file* file, tessik_file_error* error) {
  using namespace tessik;
  if (file == nullptr) return TESSIK_USAGE;
  const std::lock_guard<std::mutex> turn(file->turn);
  give_error(error, file->last);
  return file->last.status;
}

// The turn is not taken, so no other call may be running on the handle or come later. The handle
// is freed even when the close fails, which is reported as TESSIK_REWRITE_FAILURE; null is
// accepted and does nothing.
TESSIK_API int tessik_close(tessik_file* file) {
  if (file == nullptr) return 0;
  const int error = tessik::close_file(*file);
  delete file;
  return error == 0 ? 0 : TESSIK_REWRITE_FAILURE;
}

}  // extern "C"
