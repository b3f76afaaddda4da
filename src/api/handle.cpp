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
#include "common/file_errors.hpp"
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

std::string system_text(int error) {
  switch (error) {
    case file_errors::NOT_A_REGULAR_FILE: return "not a regular file";
    case file_errors::FILE_SHRANK: return "the file became shorter";
    case file_errors::LOCKED: return "locked by another program";
    case file_errors::OPENED_FOR_APPENDING: return "opened for appending";
    default: break;
  }
  return errno_text(error);
}

tessik_error_state error_of(int status, int kind, int system_error, std::string_view name, std::string_view what) {
  std::string line(name);
  line += ": ";
  line += what;
  if (system_error != 0 && system_error != file_errors::LOCKED) line += ": " + system_text(system_error);
  return {status, kind, system_error > 0 ? system_error : 0, std::move(line), {}};
}

// A core failure in the library's words; reading: it came from the reads
// before the first frame, which the core gives as a failed open.
tessik_error_state words_of(const failure& f, std::string_view name, bool reading) {
  const int e = f.system_error;
  switch (f.kind) {
    case failure_kind::cannot_open:
      if (reading) return error_of(TESSIK_CANNOT_READ, TESSIK_KIND_READ_FAILED, e, name, "cannot be read");
      if (e == file_errors::NOT_A_REGULAR_FILE) {
        return error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NOT_REGULAR, 0, name, "is not a regular file");
      }
      return error_of(TESSIK_CANNOT_READ, TESSIK_KIND_CANNOT_OPEN, e, name, "cannot be opened");
    case failure_kind::cannot_update:
      if (e == file_errors::OPENED_FOR_APPENDING) {
        // EBADF, as for a read-only descriptor: callers that branch on the
        // errno see the one failure that both are.
        tessik_error_state appending =
            error_of(TESSIK_CANNOT_UPDATE, TESSIK_KIND_CANNOT_UPDATE, e, name, "cannot be changed in place");
        appending.system_error = EBADF;
        return appending;
      }
      return error_of(TESSIK_CANNOT_UPDATE, TESSIK_KIND_CANNOT_UPDATE, e, name, "cannot be opened for writing");
    case failure_kind::busy: return error_of(TESSIK_BUSY, TESSIK_KIND_BUSY, 0, name, "is locked by another program");
    case failure_kind::interrupted:
      return error_of(TESSIK_INTERRUPTED, TESSIK_KIND_STOPPED, 0, name, "stopped as asked");
    case failure_kind::real_pcm:
      return error_of(TESSIK_REAL_PCM, TESSIK_KIND_REAL_PCM, 0, name, "is a RIFF WAVE file of PCM audio");
    case failure_kind::unknown_riff_form:
      return error_of(TESSIK_UNKNOWN_RIFF, TESSIK_KIND_RIFF_FORM, 0, name, "is a RIFF form other than RMP3 and WAVE");
    case failure_kind::unknown_rmp3_chunk:
      return error_of(TESSIK_UNKNOWN_RIFF, TESSIK_KIND_RMP3_CHUNK, 0, name,
                      "is an RMP3 file whose first chunk is not the data chunk");
    case failure_kind::unknown_wave_format:
      return error_of(TESSIK_UNKNOWN_RIFF, TESSIK_KIND_WAVE_FORMAT, 0, name,
                      "is a WAVE file of a format other than MPEG Layer-3");
    case failure_kind::unknown_wave_chunk:
      return error_of(TESSIK_UNKNOWN_RIFF, TESSIK_KIND_WAVE_CHUNK, 0, name,
                      "is a WAVE file whose chunks are not fmt, then fact or data");
    case failure_kind::not_mpeg:
      return error_of(TESSIK_NOT_MPEG, TESSIK_KIND_NOT_MPEG, 0, name,
                      "has no MPEG audio frame header where the first frame must be");
    case failure_kind::file_failed: break;
  }
  if (e == file_errors::FILE_SHRANK) {
    return error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_FILE_SHRANK, 0, name, "became shorter under the call");
  }
  if (e == ENOMEM) return error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_MEMORY, e, name, "failed");
  return error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_FILE_FAILED, e, name, "failed");
}

// A core failure in the library's words, kept with them.
tessik_error_state error_of(const failure& f, std::string_view name, bool reading = false) {
  tessik_error_state e = words_of(f, name, reading);
  e.cause = f;
  return e;
}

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
  f.last = std::move(e);
  return f.last.status;
}

const tessik_error_state SUCCEEDED{};

tessik_error_state bad_argument(std::string_view name, std::string_view what) {
  return error_of(TESSIK_USAGE, TESSIK_KIND_BAD_ARGUMENT, 0, name, what);
}

lock_wait wait_of(const tessik_open_options& o) {
  if (o.wait == TESSIK_WAIT_NEVER) return wait_at_most(0);
  if (o.wait == TESSIK_WAIT_AT_MOST) return wait_at_most(o.wait_ms);
  return {};
}

int open_with(file_system& fs, const char* path, std::string name, const tessik_open_options* given, tessik_file** file,
              tessik_file_error* error) {
  tessik_open_options o;
  tessik_open_options_init(&o);
  if (given != nullptr) {
    if (given->size < sizeof given->size) {
      give_error(error, bad_argument(name, "the size of the options is too small"));
      return TESSIK_USAGE;
    }
    std::memcpy(&o, given, std::min(given->size, sizeof o));
  }
  tessik_error_state failed;
  std::unique_ptr<tessik_file> handle = open_file(fs, path, std::move(name), o, failed);
  give_error(error, failed);
  if (handle) *file = handle.release();
  return failed.status;
}

// The run of a call, up to the first frame, on the handle's open file.
first_frame_run run_to_first_frame(tessik_file& f, bool change) {
  borrowed_file_system lent(*f.file, f.update_error);
  return run_to_first_frame(f.name.c_str(), change, lent, {});
}

// A failure before the first frame in the library's words: with the file
// the handle's, a failed open is a failed read.
tessik_error_state report_pass_error(const tessik_file& f, const failure& failed) {
  return error_of(failed, f.name, failed.kind == failure_kind::cannot_open);
}

// What the scan asks between two blocks: the caller's stop, and whether
// the progress asked to stop.
struct scan_stop {
  const call_hooks& hooks;
  bool by_progress = false;
  static bool asked(void* context) {
    auto& s = *static_cast<scan_stop*>(context);
    return s.by_progress || s.hooks.stop();
  }
};

tessik_change_end change_end_of(const change_outcome& changed) {
  if (changed.failed) {
    return changed.failed->kind == failure_kind::file_failed ? TESSIK_CHANGE_FILE_FAILED : TESSIK_CHANGE_NOT_STARTED;
  }
  switch (changed.end) {
    case walk_end::complete:
      return changed.counts.chain == chain_end::no_sync ? TESSIK_CHANGE_NO_SYNC : TESSIK_CHANGE_DATA_END;
    case walk_end::later_frame_without_length:
    case walk_end::first_frame_without_length: return TESSIK_CHANGE_NO_LENGTH;
    case walk_end::interrupted: break;
  }
  return TESSIK_CHANGE_STOPPED;
}

// Runs a call on a handle, its turn taken; nothing but its result leaves.
template <class Call>
int on_handle(tessik_file* f, Call call) {
  if (f == nullptr) return TESSIK_USAGE;
  const std::lock_guard<std::mutex> turn(f->turn);
  try {
    return call(*f);
  } catch (...) {  // memory: nothing else leaves the core
    return keep_error(*f, error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_MEMORY, ENOMEM, f->name, "failed"));
  }
}

// Run options as the caller sized them, defaults for what an older caller lacks.
bool run_options_of(const tessik_run_options* given, tessik_run_options& o) {
  tessik_run_options_init(&o);
  if (given == nullptr) return true;
  if (given->size < sizeof given->size) return false;
  std::memcpy(&o, given, std::min(given->size, sizeof o));
  return true;
}

// The run options' progress as a call's hooks: non-zero stops the call.
call_hooks hooks_of(const tessik_run_options& o) {
  call_hooks hooks;
  if (o.progress != nullptr) {
    hooks.progress = [&o](std::uint64_t done, std::uint64_t total) { return o.progress(done, total, o.context) != 0; };
  }
  return hooks;
}

}  // namespace

std::unique_ptr<tessik_file> open_file(file_system& fs, const char* path, std::string name,
                                       const tessik_open_options& options, tessik_error_state& error) {
  result<run_file> opened = open_run_file(path, options.update != 0, fs, {}, stop_of(options), wait_of(options));
  if (!opened.ok()) {
    error = error_of(opened.error(), name);
    return nullptr;
  }
  auto handle = std::make_unique<tessik_file>();
  handle->file = std::move(opened.value().file);
  handle->update_error = options.update != 0 ? opened.value().update_error : EBADF;
  handle->name = std::move(name);
  error = SUCCEEDED;
  return handle;
}

int file_info(tessik_file& f, tessik_first_frame* info) {
  const first_frame_run run = run_to_first_frame(f, false);
  tessik_first_frame out{};
  fill_first_frame(out, run.found);
  if (info != nullptr) give_sized(info, out);
  if (run.failed) return keep_error(f, report_pass_error(f, *run.failed));
  keep_error(f, SUCCEEDED);
  return out.flag_code;
}

int file_scan(tessik_file& f, tessik_scan_result* result, const call_hooks& hooks) {
  borrowed_file_system lent(*f.file, f.update_error);
  scan_stop stop{hooks};
  scan_options so;
  if (hooks.progress) {
    so.progress = [&](std::uint64_t done, std::uint64_t total) {
      if (hooks.progress(done, total)) stop.by_progress = true;
    };
  }
  if (hooks.progress || hooks.stop.asked != nullptr) so.stop = {scan_stop::asked, &stop};
  tessik::result<scan_findings> scanned = scan_file(f.name.c_str(), lent, so);
  if (!scanned.ok()) {
    if (result != nullptr) give_sized(result, empty_scan_result());
    return keep_error(f, error_of(scanned.error(), f.name));
  }
  if (result != nullptr) give_sized(result, scan_result_of(scanned.value()));
  return keep_error(f, SUCCEEDED);
}

int file_change(tessik_file& f, const tessik_edit& edit, tessik_change_report& report, const call_hooks& hooks,
                change_details* details) {
  flag_options options;
  const int asked[] = {edit.private_bit, edit.copyright, edit.original, edit.emphasis};
  if (!choices_of(asked, options)) {
    return keep_error(f, bad_argument(f.name, "the change takes no field, or a value that its field does not take"));
  }
  first_frame_run run = run_to_first_frame(f, true);
  if (details != nullptr) {
    fill_first_frame(details->before, run.found);
    details->before.size = sizeof details->before;
  }
  if (run.failed) return keep_error(f, report_pass_error(f, *run.failed));
  report.header_before = run.found.header;

  walk_hooks walk;
  walk.count = hooks.count;
  walk.stop = hooks.stop;
  walk.progress = hooks.progress;
  const change_outcome changed = change_frames(f.name.c_str(), std::move(run), options, walk);
  if (details != nullptr) details->end = changed.end;
  report.header_after = changed.edited;
  report.flag_code = flag_code(changed.edited);
  const tessik_flags after = flags_of(changed.edited);
  report.private_bit = after.private_bit;
  report.copyright = after.copyright;
  report.original = after.original;
  report.emphasis = after.emphasis;
  report.end = change_end_of(changed);
  if (changed.failed) return keep_error(f, error_of(*changed.failed, f.name));
  report.frames = changed.counts.frames;
  report.headers_changed = changed.counts.headers_changed;
  report.crcs_changed = changed.counts.crc_words_changed;
  report.crcs_set_right = changed.counts.crcs_set_right;
  report.tags_changed = changed.counts.tags_changed;
  report.end_offset = changed.counts.end_offset;
  switch (report.end) {
    case TESSIK_CHANGE_NO_LENGTH:
      return keep_error(f, error_of(TESSIK_REWRITE_FAILURE, TESSIK_KIND_NO_LENGTH, 0, f.name,
                                    "has a frame without a length (free format or a reserved field): no frame "
                                    "after it was changed"));
    case TESSIK_CHANGE_STOPPED:
      return keep_error(f, error_of(TESSIK_INTERRUPTED, TESSIK_KIND_STOPPED, 0, f.name,
                                    "stopped as asked; the same change again finishes it"));
    default: break;
  }
  keep_error(f, SUCCEEDED);
  return report.flag_code;
}

int close_file(tessik_file& f) {
  const int error = f.file ? f.file->close() : 0;
  f.file.reset();
  return error;
}

}  // namespace tessik

extern "C" {

TESSIK_API int tessik_version_number(void) { return TESSIK_VERSION_NUMBER; }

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
    give_error(error, bad_argument(path == nullptr ? "(no name)" : path, "no name or no place for the handle"));
    return TESSIK_USAGE;
  }
  *file = nullptr;
  try {
#if defined(_WIN32)
    if (!is_utf8(path)) {
      give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_BAD_NAME, 0, "(a name)", "is not valid UTF-8"));
      return TESSIK_CANNOT_READ;
    }
#endif
    system_file_system fs;
    return open_with(fs, path, path, options, file, error);
  } catch (...) {
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, path, "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
}

TESSIK_API int tessik_open_fd(int fd, const char* name, const tessik_open_options* options, tessik_file** file,
                              tessik_file_error* error) {
  using namespace tessik;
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
    give_error(error, error_of(TESSIK_CANNOT_READ, TESSIK_KIND_NO_MEMORY, ENOMEM, "(a name)", "cannot be opened"));
    return TESSIK_CANNOT_READ;
  }
}

TESSIK_API int tessik_open_handle(void* handle, const char* name, const tessik_open_options* options,
                                  tessik_file** file, tessik_file_error* error) {
  using namespace tessik;
  if (file != nullptr) *file = nullptr;
  try {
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
    if (info != nullptr && info->size < sizeof info->size)
      return keep_error(f, bad_argument(f.name, "the size of the info is too small"));
    return file_info(f, info);
  });
}

TESSIK_API int tessik_file_scan(tessik_file* file, tessik_scan_result* result, const tessik_run_options* options) {
  using namespace tessik;
  return on_handle(file, [&](tessik_file& f) {
    tessik_run_options o;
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
    if (!run_options_of(options, o) || edit == nullptr || edit->size < sizeof edit->size ||
        (report != nullptr && report->size < sizeof report->size)) {
      return keep_error(f, bad_argument(f.name, "no change, or the size of a struct is too small"));
    }
    // Fields that an older caller's edit lacks are left.
    tessik_edit e;
    tessik_edit_init(&e);
    std::memcpy(&e, edit, std::min(edit->size, sizeof e));
    tessik_change_report out{};
    int status = 0;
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

TESSIK_API int tessik_file_last_error(tessik_file* file, tessik_file_error* error) {
  using namespace tessik;
  if (file == nullptr) return TESSIK_USAGE;
  const std::lock_guard<std::mutex> turn(file->turn);
  give_error(error, file->last);
  return file->last.status;
}

TESSIK_API int tessik_close(tessik_file* file) {
  if (file == nullptr) return 0;
  const int error = tessik::close_file(*file);
  delete file;
  return error == 0 ? 0 : TESSIK_REWRITE_FAILURE;
}

}  // extern "C"
