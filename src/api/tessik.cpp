// SPDX-License-Identifier: MIT
// The C API's calls in one, kept for the programs built against the first
// ABI: each opens a handle, makes the handle's call and closes it, and
// gives back what the handle found in its own structs, and for a failure
// what the program would print and exit with. A call that stops, or a
// frame without a length, is no failure of the core: the program's words
// for those come from the report's end.
#define TESSIK_BUILDING
#include "tessik/tessik.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "api/handle.hpp"
#include "api/results.hpp"
#include "api/sized.hpp"
#include "common/version.hpp"
#include "flags/flag_fields.hpp"
#include "io/system_file.hpp"
#include "texts/messages.hpp"
#include "texts/texts.hpp"

namespace tessik {
namespace {

// The program's two streams as one text, in the order written.
class message_text final : public console {
 public:
  std::string text;
  void out(std::string_view t) override { text += t; }
  void err(std::string_view t) override { text += t; }
};

int set_error(tessik_error* error, int status, std::string_view text) {
  if (error == nullptr) return status;
  error->status = status;
  copy_text(error->message, sizeof error->message, text);
  return status;
}

// What the program prints and exits with for the failure.
int set_failure(tessik_error* error, std::string_view name, const failure& f,
                failure_stage stage = failure_stage::before_walk) {
  message_text lines;
  print_failure(lines, name, f, stage);
  return set_error(error, exit_status_of(f, stage), lines.text);
}

// The same for the core's failure behind a handle's error; every error
// that these calls pass on is one.
int set_failure(tessik_error* error, std::string_view name, const tessik_error_state& e) {
  return set_failure(error, name, e.cause, e.stage);
}

// A handle of one call, its file closed when the call ends.
struct closing {
  void operator()(tessik_file* f) const {
    close_file(*f);
    delete f;
  }
};
using one_call_file = std::unique_ptr<tessik_file, closing>;

// Opened as tessik_open opens: a wait of at most wait_ms (below 0: as long
// as it takes), should_stop asked while it waits.
one_call_file open_path(const char* path, tessik_error_state& error, bool update, std::int64_t wait_ms = -1,
                        int (*should_stop)(void*) = nullptr, void* context = nullptr) {
  tessik_open_options options;
  tessik_open_options_init(&options);
  options.update = update ? 1 : 0;
  if (wait_ms >= 0) {
    options.wait = TESSIK_WAIT_AT_MOST;
    options.wait_ms = wait_ms;
  }
  options.should_stop = should_stop;
  options.context = context;
  system_file_system fs;
  return one_call_file(open_file(fs, path, path, options, error).release());
}

tessik_info info_of(const tessik_first_frame& found) {
  tessik_info info{};
  info.header = found.header;
  info.flags = {found.private_bit, found.copyright, found.original, found.emphasis};
  info.flag_code = found.flag_code;
  info.container = static_cast<tessik_container>(found.container);
  info.fact_chunk = found.fact_chunk;
  info.id3v2_size = found.id3v2_size;
  info.first_frame = found.first_frame;
  return info;
}

int show(const char* path, tessik_info* info, tessik_error* error) {
  tessik_error_state failed;
  const one_call_file f = open_path(path, failed, false);
  if (!f) return set_failure(error, path, failed);
  tessik_first_frame found;
  tessik_first_frame_init(&found);
  const int status = file_info(*f, &found);
  if (info != nullptr) *info = info_of(found);
  return status < 0 ? set_failure(error, path, f->last) : status;
}

// How the walk ended, as the one-call change gives it, and what the
// program prints for the ends that are no failure of the core.
struct walk_ending {
  tessik_walk_end end;
  int status;                // 0: the new flag code
  std::string_view message;  // the program's lines
};

walk_ending ending_of(const change_details& found) {
  switch (found.end.kind) {
    case end_kind::data_end:
    case end_kind::no_sync: return {TESSIK_WALK_COMPLETE, 0, ""};
    case end_kind::no_length:
      if (found.first_frame_alone) return {TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH, TESSIK_REWRITE_FAILURE, ""};
      return {TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH, TESSIK_REWRITE_FAILURE, texts::REWRITE_FAILURE};
    case end_kind::stopped:
    case end_kind::failed: break;
  }
  return {TESSIK_WALK_INTERRUPTED, TESSIK_INTERRUPTED, ""};
}

int change(const char* path, const tessik_change_request& request, tessik_change_result& out, tessik_error* error) {
  // A request that the program would refuse touches no file.
  flag_options refused;
  const int asked[] = {request.private_bit, request.copyright, request.original, request.emphasis};
  if (!choices_of(asked, refused)) return set_error(error, TESSIK_USAGE, texts::USAGE);

  // should_stop is asked while the open waits, and between two blocks.
  tessik_error_state failed;
  const one_call_file f = open_path(path, failed, true, -1, request.should_stop, request.context);
  if (!f) {
    if (failed.cause.kind == failure_kind::stopped) return set_error(error, TESSIK_INTERRUPTED, "");
    return set_failure(error, path, failed);
  }
  // Asked between two blocks as the walk's own stop, with no counts made.
  call_hooks hooks;
  hooks.stop = stop_of(request);
  hooks.count = false;
  const tessik_edit edit{sizeof edit, request.private_bit, request.copyright, request.original, request.emphasis};
  tessik_change_report report;
  tessik_change_report_init(&report);
  change_details found;
  try {
    file_change(*f, edit, report, hooks, &found);
  } catch (...) {
    if (found.before.size != 0) out.before = info_of(found.before);
    throw;
  }
  out.before = info_of(found.before);
  out.after = {report.private_bit, report.copyright, report.original, report.emphasis};
  out.flag_code = report.flag_code;
  if (f->last.cause) {
    out.end = report.end == TESSIK_CHANGE_FILE_FAILED ? TESSIK_WALK_FILE_FAILED : TESSIK_WALK_NOT_STARTED;
    return set_failure(error, path, f->last);
  }
  const walk_ending ending = ending_of(found);
  out.end = ending.end;
  // The close puts the last writes in place: a change stands only once it
  // has, as the program's does.
  if (const int closed = close_file(*f)) {
    out.end = TESSIK_WALK_FILE_FAILED;
    return set_failure(error, path, write_failure(closed));
  }
  if (ending.end == TESSIK_WALK_COMPLETE) return out.flag_code;
  return set_error(error, ending.status, ending.message);
}

// The scan's error: one line of the library's own, no program text. The
// first ABI's words, kept as they were.
std::string scan_error_text(const failure& f, failure_stage stage) {
  const auto reason = [&f] {
    switch (f.kind) {
      case failure_kind::not_regular_file: return std::string("not a regular file");
      case failure_kind::cut: return std::string("the file became shorter during the scan");
      case failure_kind::opened_for_appending: return file_error_text(EBADF);
      default: return file_error_text(f.system_error);
    }
  };
  if (stage == failure_stage::in_walk && is_file_failure(f.kind)) return "the file failed during the scan: " + reason();
  switch (f.kind) {
    case failure_kind::cannot_open:
    case failure_kind::not_regular_file:
    case failure_kind::read_failed:
    case failure_kind::cannot_update:
    case failure_kind::opened_for_appending: return "cannot open the file: " + reason();
    case failure_kind::busy: return "the file is locked by another program";
    case failure_kind::real_pcm: return "a RIFF WAVE file of PCM audio";
    case failure_kind::unknown_riff_form: return "a RIFF form other than RMP3 and WAVE";
    case failure_kind::unknown_rmp3_chunk: return "an RMP3 file whose first chunk is not the data chunk";
    case failure_kind::unknown_wave_format: return "a WAVE format other than MPEG Layer-3";
    case failure_kind::unknown_wave_chunk: return "a WAVE file whose chunks are not fmt, then fact or data";
    case failure_kind::not_mpeg: return "no MPEG audio frame header where the first frame must be";
    case failure_kind::stopped: return "the scan was asked to stop";
    case failure_kind::none:
    case failure_kind::write_failed:
    case failure_kind::cut:
    case failure_kind::no_memory: break;
  }
  return "the file failed during the scan: " + reason();
}

// A lock past the wait is the program's failure to read the file.
int set_scan_failure(tessik_error* error, const failure& f, failure_stage stage = failure_stage::before_walk) {
  const int status = f.kind == failure_kind::stopped ? TESSIK_INTERRUPTED : exit_status_of(f, stage);
  return set_error(error, status, scan_error_text(f, stage));
}
int set_scan_failure(tessik_error* error, const tessik_error_state& e) {
  return set_scan_failure(error, e.cause, e.stage);
}

int scan(const char* path, tessik_scan_result& out, const tessik_scan_options& options, tessik_error* error) {
  // should_stop is asked while the open waits, and between two blocks.
  tessik_error_state failed;
  const one_call_file f = open_path(path, failed, false, options.wait_ms, options.should_stop, options.context);
  if (!f) return set_scan_failure(error, failed);
  call_hooks hooks;
  hooks.stop = stop_of(options);
  // The progress of a scan in one asks nothing.
  if (options.progress != nullptr) {
    hooks.progress = [&options](std::uint64_t done, std::uint64_t total) {
      options.progress(done, total, options.context);
      return false;
    };
  }
  out.size = sizeof out;
  if (file_scan(*f, &out, hooks) < 0) return set_scan_failure(error, f->last);
  return 0;
}

}  // namespace
}  // namespace tessik

extern "C" {

TESSIK_API const char* tessik_version(void) { return TESSIK_VERSION; }

// A caller starts from this and sets only the fields to edit. Passed on unchanged, it is refused
// with TESSIK_USAGE, because no field is given.
TESSIK_API tessik_change_request tessik_change_request_none(void) {
  tessik_change_request r{};
  r.private_bit = r.copyright = r.original = r.emphasis = TESSIK_LEAVE;
  return r;
}

TESSIK_API int tessik_show(const char* path, tessik_info* info, tessik_error* error) {
  using namespace tessik;
  if (error != nullptr) set_error(error, 0, "");
  if (info != nullptr) *info = tessik_info{};
  if (path == nullptr) return set_failure(error, {}, failure{failure_kind::cannot_open, EINVAL});
  try {
    return show(path, info, error);
  } catch (...) {  // memory: nothing else leaves the core
    return set_failure(error, path, failure{failure_kind::cannot_open, ENOMEM});
  }
}

TESSIK_API int tessik_change(const char* path, const tessik_change_request* request, tessik_change_result* result,
                             tessik_error* error) {
  using namespace tessik;
  tessik_change_result out{};
  if (error != nullptr) set_error(error, 0, "");
  int status = 0;
  if (path == nullptr) {
    status = set_failure(error, {}, failure{failure_kind::cannot_open, EINVAL});
  } else if (request == nullptr) {
    status = set_error(error, TESSIK_USAGE, texts::USAGE);
  } else {
    try {
      status = change(path, *request, out, error);
    } catch (...) {  // memory: nothing else leaves the core
      out.end = TESSIK_WALK_FILE_FAILED;
      status = set_failure(error, path, failure{failure_kind::no_memory, ENOMEM});
    }
  }
  if (result != nullptr) *result = out;
  return status;
}

TESSIK_API int tessik_scan(const char* path, tessik_scan_result* result, const tessik_scan_options* options,
                           tessik_error* error) {
  using namespace tessik;
  if (error != nullptr) set_error(error, 0, "");
  if ((result != nullptr && result->size < sizeof result->size) ||
      (options != nullptr && options->size < sizeof options->size)) {
    return set_error(error, TESSIK_USAGE, "the size of the result or of the options is too small");
  }
  // Fields that an older caller's options lack keep their defaults.
  tessik_scan_options given;
  tessik_scan_options_init(&given);
  if (options != nullptr) std::memcpy(&given, options, std::min(options->size, sizeof given));
  tessik_scan_result out = empty_scan_result();
  int status = 0;
  if (path == nullptr) {
    status = set_scan_failure(error, failure{failure_kind::cannot_open, EINVAL});
  } else {
    try {
      status = scan(path, out, given, error);
    } catch (...) {  // memory: nothing else leaves the core
      status = set_scan_failure(error, failure{failure_kind::no_memory, ENOMEM});
    }
  }
  if (result != nullptr) give_sized(result, out);
  return status;
}

}  // extern "C"
