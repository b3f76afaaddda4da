// SPDX-License-Identifier: MIT
// tessik._tessik: the handle calls of libtessik for Python, each giving back one
// object of its own whose fields are the C structs' by the header's names. The file work runs without the
// GIL. The public names, the checks of the arguments and the exceptions are tessik/__init__.py's.
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tessik/tessik.h"

namespace py = pybind11;

namespace {

// A NUL inside the name would cut it short, and the call would reach
// another file.
std::string c_name(const py::bytes& path) {
  std::string name = path;
  if (name.find('\0') != std::string::npos) throw py::value_error("embedded null byte in the file name");
  return name;
}

bool on_main_thread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

// Python runs its signal handlers in the main thread only, between two
// bytecodes: while a C call holds that thread, Ctrl+C would wait for the
// whole file. There the change runs on a worker thread, and the main thread
// waits in short steps, letting the handlers run between them; an exception
// from a handler (KeyboardInterrupt) asks the walk to stop at its next
// window, where every frame so far is whole, and is raised once the worker
// has ended. On any other thread no handler runs, and the call is made
// there. 2 ms between looks: Ctrl+C is seen at once, and the looks cost
// nothing beside the file work.
template <class Work>
void run_stoppable(Work work, std::atomic<int>& stop) {
  if (!on_main_thread()) {
    const py::gil_scoped_release unlocked;
    work();
    return;
  }
  std::mutex mutex;
  std::condition_variable ended_signal;
  bool ended = false;
  std::thread worker([&] {
    work();
    const std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    ended_signal.notify_one();
  });
  bool raised = false;
  {
    const py::gil_scoped_release unlocked;
    std::unique_lock<std::mutex> lock(mutex);
    while (!ended_signal.wait_for(lock, std::chrono::milliseconds(2), [&] { return ended; })) {
      lock.unlock();
      {
        const py::gil_scoped_acquire locked;
        raised = PyErr_CheckSignals() != 0;
      }
      lock.lock();
      if (raised) {
        stop = 1;
        ended_signal.wait(lock, [&] { return ended; });
        break;
      }
    }
  }
  worker.join();
  if (raised) throw py::error_already_set();
}

// Where a call opens its file: a name (bytes), or a descriptor of the
// caller's (name None), which the library locks and leaves open.
struct target {
  std::optional<std::string> name;
  int fd = -1;
  std::optional<std::string> label;  // for the messages of a descriptor
};

target target_of(const py::object& name, int fd, const py::object& label) {
  target t;
  if (!name.is_none()) t.name = c_name(name.cast<py::bytes>());
  t.fd = fd;
  if (!label.is_none()) t.label = c_name(label.cast<py::bytes>());
  return t;
}

// timeout in milliseconds: negative waits as long as it takes, 0 not at all.
tessik_open_options open_options(bool update, std::int64_t timeout_ms, std::atomic<int>& stop) {
  tessik_open_options options;
  tessik_open_options_init(&options);
  options.update = update ? 1 : 0;
  options.wait = timeout_ms < 0 ? TESSIK_WAIT_FOREVER : timeout_ms == 0 ? TESSIK_WAIT_NEVER : TESSIK_WAIT_AT_MOST;
  options.wait_ms = timeout_ms < 0 ? 0 : timeout_ms;
  options.should_stop = [](void* context) { return static_cast<std::atomic<int>*>(context)->load(); };
  options.context = &stop;
  return options;
}

int open_target(const target& t, const tessik_open_options& options, tessik_file** file, tessik_file_error* error) {
  if (t.name) return tessik_open(t.name->c_str(), &options, file, error);
  return tessik_open_fd(t.fd, t.label ? t.label->c_str() : nullptr, &options, file, error);
}

// The open's error, or the handle's last one; and the close's, whose errno
// goes with the handle.
void close_into(tessik_file* file, int status, tessik_file_error& error) {
  if (status < 0) tessik_file_last_error(file, &error);
  const int closed = tessik_close(file);
  if (status >= 0 && closed < 0) {
    error.status = closed;
    error.kind = TESSIK_KIND_FILE_FAILED;
    error.system_error = 0;
    std::snprintf(error.message, sizeof error.message, "closing the file failed after the change");
  }
}

// Opens the target, runs work on the file under its one lock, without the
// GIL and stoppable by Ctrl+C, and closes it; a failure goes into error.
template <class Work>
void on_file(const target& t, const tessik_open_options& options, tessik_file_error& error, std::atomic<int>& stop,
             Work work) {
  run_stoppable(
      [&] {
        tessik_file* file = nullptr;
        if (open_target(t, options, &file, &error) < 0) return;
        close_into(file, work(file), error);
      },
      stop);
}

// What each call gives back: the error (status 0 when none) and the structs
// that it filled, as far as it came.
struct read_outcome {
  tessik_file_error error;
  tessik_first_frame first_frame;
  read_outcome() {
    tessik_file_error_init(&error);
    tessik_first_frame_init(&first_frame);
  }
};

struct change_outcome {
  tessik_file_error error;
  tessik_first_frame before;  // the first frame as the change finds it, under the same lock
  tessik_change_report report;
  change_outcome() {
    tessik_file_error_init(&error);
    tessik_first_frame_init(&before);
    tessik_change_report_init(&report);
  }
};

struct scan_outcome {
  tessik_file_error error;
  tessik_scan_result result;
  scan_outcome() {
    tessik_file_error_init(&error);
    tessik_scan_result_init(&result);
  }
};

read_outcome read_first_frame(const py::object& name, int fd, const py::object& label, std::int64_t timeout_ms) {
  const target t = target_of(name, fd, label);
  std::atomic<int> stop{0};
  const tessik_open_options options = open_options(false, timeout_ms, stop);
  read_outcome out;
  on_file(t, options, out.error, stop, [&](tessik_file* file) { return tessik_file_info(file, &out.first_frame); });
  return out;
}

int stop_progress(std::uint64_t, std::uint64_t, void* context) {
  return static_cast<std::atomic<int>*>(context)->load();
}

change_outcome change(const py::object& name, int fd, const py::object& label, std::int64_t timeout_ms, int private_bit,
                      int copyright, int original, int emphasis) {
  const target t = target_of(name, fd, label);
  std::atomic<int> stop{0};
  const tessik_open_options options = open_options(true, timeout_ms, stop);
  tessik_edit edit;
  tessik_edit_init(&edit);
  edit.private_bit = private_bit;
  edit.copyright = copyright;
  edit.original = original;
  edit.emphasis = emphasis;
  tessik_run_options run;
  tessik_run_options_init(&run);
  run.progress = stop_progress;
  run.context = &stop;
  change_outcome out;
  on_file(t, options, out.error, stop, [&](tessik_file* file) {
    const int status = tessik_file_info(file, &out.before);
    return status < 0 ? status : tessik_file_change(file, &edit, &out.report, &run);
  });
  return out;
}

// The scan's progress callable, called with the GIL from whichever thread
// the scan runs on. An exception from it stops the scan at its next block
// and is raised once the call is over.
struct scan_context {
  std::atomic<int> stop{0};
  py::object progress;
  std::optional<py::error_already_set> raised;  // only touched with the GIL held
};

scan_outcome scan(const py::object& name, int fd, const py::object& label, std::int64_t timeout_ms,
                  py::object progress) {
  const target t = target_of(name, fd, label);
  scan_context context;
  context.progress = std::move(progress);
  const tessik_open_options options = open_options(false, timeout_ms, context.stop);
  tessik_run_options run;
  tessik_run_options_init(&run);
  run.context = &context;
  run.progress = [](std::uint64_t done, std::uint64_t total, void* c) {
    auto& context = *static_cast<scan_context*>(c);
    if (!context.progress.is_none()) {
      const py::gil_scoped_acquire locked;
      if (!context.raised) {
        try {
          context.progress(done, total);
        } catch (py::error_already_set& e) {
          context.raised = std::move(e);
          context.stop = 1;
        }
      }
    }
    return context.stop.load();
  };
  scan_outcome out;
  on_file(t, options, out.error, context.stop,
          [&](tessik_file* file) { return tessik_file_scan(file, &out.result, &run); });
  if (context.raised) throw std::move(*context.raised);
  return out;
}

template <std::size_t N>
py::tuple tuple_of(const std::uint64_t (&counts)[N]) {
  py::tuple t(N);
  for (std::size_t i = 0; i < N; ++i) t[i] = counts[i];
  return t;
}

// The structs, read-only, by the header's names; arrays as tuples, the
// message as the bytes it is.
void define_structs(py::module_& m) {
  py::class_<tessik_file_error>(m, "FileError", "tessik_file_error: status 0 when the call succeeded.")
      .def_readonly("status", &tessik_file_error::status)
      .def_readonly("kind", &tessik_file_error::kind)
      .def_readonly("system_error", &tessik_file_error::system_error)
      .def_property_readonly("message", [](const tessik_file_error& e) { return py::bytes(e.message); });
  py::class_<tessik_first_frame>(m, "FirstFrame", "tessik_first_frame")
      .def_readonly("header", &tessik_first_frame::header)
      .def_readonly("private_bit", &tessik_first_frame::private_bit)
      .def_readonly("copyright", &tessik_first_frame::copyright)
      .def_readonly("original", &tessik_first_frame::original)
      .def_readonly("emphasis", &tessik_first_frame::emphasis)
      .def_readonly("flag_code", &tessik_first_frame::flag_code)
      .def_readonly("container", &tessik_first_frame::container)
      .def_readonly("fact_chunk", &tessik_first_frame::fact_chunk)
      .def_readonly("id3v2_size", &tessik_first_frame::id3v2_size)
      .def_readonly("first_frame", &tessik_first_frame::first_frame);
  py::class_<tessik_change_report>(m, "ChangeReport", "tessik_change_report")
      .def_readonly("header_before", &tessik_change_report::header_before)
      .def_readonly("header_after", &tessik_change_report::header_after)
      .def_readonly("flag_code", &tessik_change_report::flag_code)
      .def_readonly("frames", &tessik_change_report::frames)
      .def_readonly("headers_changed", &tessik_change_report::headers_changed)
      .def_readonly("crcs_changed", &tessik_change_report::crcs_changed)
      .def_readonly("crcs_set_right", &tessik_change_report::crcs_set_right)
      .def_readonly("end", &tessik_change_report::end)
      .def_readonly("end_offset", &tessik_change_report::end_offset)
      .def_readonly("private_bit", &tessik_change_report::private_bit)
      .def_readonly("copyright", &tessik_change_report::copyright)
      .def_readonly("original", &tessik_change_report::original)
      .def_readonly("emphasis", &tessik_change_report::emphasis)
      .def_readonly("tags_changed", &tessik_change_report::tags_changed);
  using counts = tessik_scan_result;
  py::class_<counts>(m, "ScanCounts", "tessik_scan_result")
      .def_readonly("container", &counts::container)
      .def_readonly("fact_chunk", &counts::fact_chunk)
      .def_readonly("id3v2_size", &counts::id3v2_size)
      .def_readonly("first_frame", &counts::first_frame)
      .def_readonly("header", &counts::header)
      .def_readonly("flag_code", &counts::flag_code)
      .def_readonly("data_end", &counts::data_end)
      .def_readonly("frames", &counts::frames)
      .def_readonly("end", &counts::end)
      .def_readonly("end_offset", &counts::end_offset)
      .def_readonly("last_frame_cut", &counts::last_frame_cut)
      .def_property_readonly("private_bit", [](const counts& r) { return tuple_of(r.private_bit); })
      .def_property_readonly("copyright", [](const counts& r) { return tuple_of(r.copyright); })
      .def_property_readonly("original", [](const counts& r) { return tuple_of(r.original); })
      .def_property_readonly("emphasis", [](const counts& r) { return tuple_of(r.emphasis); })
      .def_readonly("first_differing", &counts::first_differing)
      .def_readonly("crc_frames", &counts::crc_frames)
      .def_readonly("crc_ok", &counts::crc_ok)
      .def_readonly("crc_torn", &counts::crc_torn)
      .def_readonly("crc_wrong", &counts::crc_wrong)
      .def_readonly("crc_unchecked", &counts::crc_unchecked)
      .def_readonly("info_tag", &counts::info_tag)
      .def_readonly("music_crc", &counts::music_crc)
      .def_readonly("samples", &counts::samples)
      .def_readonly("seconds", &counts::seconds)
      .def_readonly("bitrate_min", &counts::bitrate_min)
      .def_readonly("bitrate_max", &counts::bitrate_max)
      .def_readonly("joins", &counts::joins)
      .def_readonly("joins_wrong", &counts::joins_wrong);
  py::class_<read_outcome>(m, "ReadOutcome", "What read gives back.")
      .def_readonly("error", &read_outcome::error)
      .def_readonly("first_frame", &read_outcome::first_frame);
  py::class_<change_outcome>(m, "ChangeOutcome", "What change gives back.")
      .def_readonly("error", &change_outcome::error)
      .def_readonly("before", &change_outcome::before)
      .def_readonly("report", &change_outcome::report);
  py::class_<scan_outcome>(m, "ScanOutcome", "What scan gives back.")
      .def_readonly("error", &scan_outcome::error)
      .def_readonly("result", &scan_outcome::result);
}

}  // namespace

PYBIND11_MODULE(_tessik, m) {
  m.doc() = "The calls of libtessik; use the package tessik, which checks their arguments.";
  define_structs(m);
  m.def("read", &read_first_frame, py::arg("name"), py::arg("fd"), py::arg("label"), py::arg("timeout_ms"),
        "read(name, fd, label, timeout_ms) -> ReadOutcome: tessik_open (name in bytes) or\n"
        "tessik_open_fd (fd, label for the messages), then tessik_file_info.");
  m.def("change", &change, py::arg("name"), py::arg("fd"), py::arg("label"), py::arg("timeout_ms"), py::arg("private"),
        py::arg("copyright"), py::arg("original"), py::arg("emphasis"),
        "change(name, fd, label, timeout_ms, private, copyright, original, emphasis)\n"
        "-> ChangeOutcome: tessik_file_info, then tessik_file_change, on a handle opened\n"
        "for update; each field LEAVE, KEEP or a value; Ctrl+C stops it between windows.");
  m.def("scan", &scan, py::arg("name"), py::arg("fd"), py::arg("label"), py::arg("timeout_ms"), py::arg("progress"),
        "scan(name, fd, label, timeout_ms, progress) -> ScanOutcome: tessik_file_scan; progress is None or\n"
        "called with (done, total); Ctrl+C stops it between blocks.");
  m.attr("VERSION") = tessik_version();
  // The header's numbers, for the package's enums and exceptions.
  const std::pair<const char*, int> numbers[] = {
      {"LEAVE", TESSIK_LEAVE},
      {"KEEP", TESSIK_KEEP},
      {"USAGE", TESSIK_USAGE},
      {"CANNOT_READ", TESSIK_CANNOT_READ},
      {"CANNOT_UPDATE", TESSIK_CANNOT_UPDATE},
      {"REAL_PCM", TESSIK_REAL_PCM},
      {"UNKNOWN_RIFF", TESSIK_UNKNOWN_RIFF},
      {"NOT_MPEG", TESSIK_NOT_MPEG},
      {"REWRITE_FAILURE", TESSIK_REWRITE_FAILURE},
      {"INTERRUPTED", TESSIK_INTERRUPTED},
      {"BUSY", TESSIK_BUSY},
      {"CHANGE_NOT_STARTED", TESSIK_CHANGE_NOT_STARTED},
      {"CHANGE_DATA_END", TESSIK_CHANGE_DATA_END},
      {"CHANGE_NO_SYNC", TESSIK_CHANGE_NO_SYNC},
      {"CHANGE_NO_LENGTH", TESSIK_CHANGE_NO_LENGTH},
      {"CHANGE_FILE_FAILED", TESSIK_CHANGE_FILE_FAILED},
      {"CHANGE_STOPPED", TESSIK_CHANGE_STOPPED},
      {"KIND_NONE", TESSIK_KIND_NONE},
      {"KIND_BAD_ARGUMENT", TESSIK_KIND_BAD_ARGUMENT},
      {"KIND_CANNOT_OPEN", TESSIK_KIND_CANNOT_OPEN},
      {"KIND_NOT_REGULAR", TESSIK_KIND_NOT_REGULAR},
      {"KIND_READ_FAILED", TESSIK_KIND_READ_FAILED},
      {"KIND_CANNOT_UPDATE", TESSIK_KIND_CANNOT_UPDATE},
      {"KIND_BUSY", TESSIK_KIND_BUSY},
      {"KIND_STOPPED", TESSIK_KIND_STOPPED},
      {"KIND_REAL_PCM", TESSIK_KIND_REAL_PCM},
      {"KIND_RIFF_FORM", TESSIK_KIND_RIFF_FORM},
      {"KIND_RMP3_CHUNK", TESSIK_KIND_RMP3_CHUNK},
      {"KIND_WAVE_FORMAT", TESSIK_KIND_WAVE_FORMAT},
      {"KIND_WAVE_CHUNK", TESSIK_KIND_WAVE_CHUNK},
      {"KIND_NOT_MPEG", TESSIK_KIND_NOT_MPEG},
      {"KIND_NO_LENGTH", TESSIK_KIND_NO_LENGTH},
      {"KIND_FILE_FAILED", TESSIK_KIND_FILE_FAILED},
      {"KIND_FILE_SHRANK", TESSIK_KIND_FILE_SHRANK},
      {"KIND_NO_MEMORY", TESSIK_KIND_NO_MEMORY},
      {"KIND_BAD_NAME", TESSIK_KIND_BAD_NAME},
      {"BARE", TESSIK_BARE},
      {"RIFF_RMP3", TESSIK_RIFF_RMP3},
      {"RIFF_WAVE", TESSIK_RIFF_WAVE},
      {"EMPHASIS_NONE", TESSIK_EMPHASIS_NONE},
      {"EMPHASIS_50_15", TESSIK_EMPHASIS_50_15},
      {"EMPHASIS_RESERVED", TESSIK_EMPHASIS_RESERVED},
      {"EMPHASIS_CCITT_J17", TESSIK_EMPHASIS_CCITT_J17},
      {"WALK_NOT_STARTED", TESSIK_WALK_NOT_STARTED},
      {"WALK_COMPLETE", TESSIK_WALK_COMPLETE},
      {"WALK_LATER_FRAME_WITHOUT_LENGTH", TESSIK_WALK_LATER_FRAME_WITHOUT_LENGTH},
      {"WALK_FIRST_FRAME_WITHOUT_LENGTH", TESSIK_WALK_FIRST_FRAME_WITHOUT_LENGTH},
      {"WALK_INTERRUPTED", TESSIK_WALK_INTERRUPTED},
      {"WALK_FILE_FAILED", TESSIK_WALK_FILE_FAILED},
      {"CHAIN_DATA_END", TESSIK_CHAIN_DATA_END},
      {"CHAIN_NO_SYNC", TESSIK_CHAIN_NO_SYNC},
      {"CHAIN_NO_LENGTH", TESSIK_CHAIN_NO_LENGTH},
      {"CHECK_NONE", TESSIK_CHECK_NONE},
      {"CHECK_OK", TESSIK_CHECK_OK},
      {"CHECK_TORN", TESSIK_CHECK_TORN},
      {"CHECK_WRONG", TESSIK_CHECK_WRONG},
  };
  for (const auto& [name, value] : numbers) m.attr(name) = value;
}
