// SPDX-License-Identifier: MIT
// The C API over the core: each call runs what the program's show or change
// mode runs, on the system's files, and gives back what the program would
// print and exit with, as data. Nothing escapes a call but its results.
#define TESSIK_BUILDING
#include "tessik/tessik.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "api/results.hpp"
#include "api/sized.hpp"
#include "common/file_errors.hpp"
#include "common/version.hpp"
#include "flags/flag_fields.hpp"
#include "io/system_file.hpp"
#include "run/file_run.hpp"
#include "scan/scan.hpp"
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
  std::size_t size = std::min(text.size(), sizeof error->message - 1);
  // A name cut short is cut between characters, not inside one.
  if (size < text.size()) {
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  }
  std::copy_n(text.data(), size, error->message);
  error->message[size] = '\0';
  return status;
}

int set_failure(tessik_error* error, const failure& f) {
  message_text lines;
  print_failure(lines, f);
  return set_error(error, exit_status_of(f), lines.text);
}

void fill_info(tessik_info& info, const findings& found) {
  info = tessik_info{};
  info.container = found.container == container_kind::rmp3   ? TESSIK_RIFF_RMP3
                   : found.container == container_kind::wave ? TESSIK_RIFF_WAVE
                                                             : TESSIK_BARE;
  info.fact_chunk = found.fact == fact_chunk::present;
  info.id3v2_size = std::max<std::int64_t>(found.id3v2_length, 0);
  info.first_frame = found.first_frame;
  if (found.first_frame >= 0) {
    info.header = found.header;
    info.flags = flags_of(found.header);
    info.flag_code = flag_code(found.header);
  }
}

tessik_walk_end walk_end_of(walk_end end) {
  switch (end) {
    case walk_end::complete: return TESSIK_WALK_COMPLETE;
    case walk_end::later_frame_without_length: return TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH;
    case walk_end::first_frame_without_length: return TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH;
    case walk_end::interrupted: break;
  }
  return TESSIK_WALK_INTERRUPTED;
}

int show(const char* path, tessik_info* info, tessik_error* error) {
  system_file_system fs;
  const first_frame_run run = run_to_first_frame(path, false, fs, {});
  if (info != nullptr && run.opened()) fill_info(*info, run.found);
  if (run.failed) return set_failure(error, *run.failed);
  return flag_code(run.found.header);
}

int change(const char* path, const tessik_change_request& request, tessik_change_result& out, tessik_error* error) {
  flag_options options;
  const int asked[] = {request.private_bit, request.copyright, request.original, request.emphasis};
  if (!choices_of(asked, options)) return set_error(error, TESSIK_USAGE, texts::USAGE);
  const stop_request stop = stop_of(request);
  system_file_system fs;
  first_frame_run run = run_to_first_frame(path, true, fs, {{}, stop, {}});
  if (!run.opened()) {
    if (run.failed->kind == failure_kind::interrupted) return set_error(error, TESSIK_INTERRUPTED, "");
    return set_failure(error, *run.failed);
  }
  fill_info(out.before, run.found);
  if (run.failed) return set_failure(error, *run.failed);

  const change_outcome changed = change_frames(path, std::move(run), options, {stop, {}, nullptr, false});
  out.after = flags_of(changed.edited);
  out.flag_code = flag_code(changed.edited);
  if (changed.failed) {
    if (changed.failed->kind == failure_kind::file_failed) out.end = TESSIK_WALK_FILE_FAILED;
    return set_failure(error, *changed.failed);
  }
  out.end = walk_end_of(changed.end);
  switch (changed.end) {
    case walk_end::complete: return out.flag_code;
    case walk_end::later_frame_without_length: return set_error(error, TESSIK_REWRITE_FAILURE, texts::REWRITE_FAILURE);
    case walk_end::first_frame_without_length: return set_error(error, TESSIK_REWRITE_FAILURE, "");
    case walk_end::interrupted: break;
  }
  return set_error(error, TESSIK_INTERRUPTED, "");
}

// The scan's error: one line of the library's own, no program text.
std::string scan_error_text(const failure& f) {
  const auto reason = [&f] {
    switch (f.system_error) {
      case file_errors::NOT_A_REGULAR_FILE: return std::string("not a regular file");
      case file_errors::FILE_SHRANK: return std::string("the file became shorter during the scan");
      case file_errors::LOCKED: return std::string("locked by another program");
      default: return file_error_text(f.system_error);
    }
  };
  switch (f.kind) {
    case failure_kind::cannot_open:
    case failure_kind::cannot_update: return "cannot open the file: " + reason();
    case failure_kind::busy: return "the file is locked by another program";
    case failure_kind::real_pcm: return "a RIFF WAVE file of PCM audio";
    case failure_kind::unknown_riff_form: return "a RIFF form other than RMP3 and WAVE";
    case failure_kind::unknown_rmp3_chunk: return "an RMP3 file whose first chunk is not the data chunk";
    case failure_kind::unknown_wave_format: return "a WAVE format other than MPEG Layer-3";
    case failure_kind::unknown_wave_chunk: return "a WAVE file whose chunks are not fmt, then fact or data";
    case failure_kind::not_mpeg: return "no MPEG audio frame header where the first frame must be";
    case failure_kind::interrupted: return "the scan was asked to stop";
    case failure_kind::file_failed: break;
  }
  return "the file failed during the scan: " + reason();
}

int set_scan_failure(tessik_error* error, const failure& f) {
  const int status = f.kind == failure_kind::interrupted ? TESSIK_INTERRUPTED : exit_status_of(f);
  return set_error(error, status, scan_error_text(f));
}

int scan(const char* path, tessik_scan_result& out, const tessik_scan_options& options, tessik_error* error) {
  scan_options o;
  if (options.wait_ms >= 0) o.wait = wait_at_most(options.wait_ms);
  o.stop = stop_of(options);
  if (options.progress != nullptr) {
    o.progress = [&options](std::uint64_t done, std::uint64_t total) {
      options.progress(done, total, options.context);
    };
  }
  system_file_system fs;
  result<scan_findings> scanned = scan_file(path, fs, o);
  if (!scanned.ok()) return set_scan_failure(error, scanned.error());
  out = scan_result_of(scanned.value());
  return 0;
}

}  // namespace
}  // namespace tessik

extern "C" {

TESSIK_API const char* tessik_version(void) { return TESSIK_VERSION; }

TESSIK_API tessik_change_request tessik_change_request_none(void) {
  tessik_change_request r{};
  r.private_bit = r.copyright = r.original = r.emphasis = TESSIK_LEAVE;
  return r;
}

TESSIK_API int tessik_show(const char* path, tessik_info* info, tessik_error* error) {
  using namespace tessik;
  if (error != nullptr) set_error(error, 0, "");
  if (info != nullptr) *info = tessik_info{};
  if (path == nullptr) return set_failure(error, failure{failure_kind::cannot_open, EINVAL, {}});
  try {
    return show(path, info, error);
  } catch (...) {  // memory: nothing else leaves the core
    return set_failure(error, failure{failure_kind::cannot_open, ENOMEM, path});
  }
}

TESSIK_API int tessik_change(const char* path, const tessik_change_request* request, tessik_change_result* result,
                             tessik_error* error) {
  using namespace tessik;
  tessik_change_result out{};
  if (error != nullptr) set_error(error, 0, "");
  int status = 0;
  if (path == nullptr) {
    status = set_failure(error, failure{failure_kind::cannot_open, EINVAL, {}});
  } else if (request == nullptr) {
    status = set_error(error, TESSIK_USAGE, texts::USAGE);
  } else {
    try {
      status = change(path, *request, out, error);
    } catch (...) {  // memory: nothing else leaves the core
      out.end = TESSIK_WALK_FILE_FAILED;
      status = set_failure(error, failure{failure_kind::file_failed, ENOMEM, path});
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
    status = set_scan_failure(error, failure{failure_kind::cannot_open, EINVAL, {}});
  } else {
    try {
      status = scan(path, out, given, error);
    } catch (...) {  // memory: nothing else leaves the core
      status = set_scan_failure(error, failure{failure_kind::file_failed, ENOMEM, path});
    }
  }
  if (result != nullptr) give_sized(result, out);
  return status;
}

}  // extern "C"
