// SPDX-License-Identifier: MIT
// tessik._tessik: the calls of libtessik for Python, with the structs given
// back as tuples, and a scan's counts as a dict. The file work runs without the GIL. The names, the
// checks of the arguments and the exceptions are tessik/__init__.py's.
#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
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

py::tuple flags_tuple(const tessik_flags& f) {
  return py::make_tuple(f.private_bit, f.copyright, f.original, f.emphasis);
}

py::tuple info_tuple(const tessik_info& i) {
  return py::make_tuple(i.header, flags_tuple(i.flags), i.flag_code, static_cast<int>(i.container), i.fact_chunk,
                        i.id3v2_size, i.first_frame);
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

py::tuple show(const py::bytes& path) {
  const std::string name = c_name(path);
  tessik_info info{};
  tessik_error error{};
  int status = 0;
  {
    const py::gil_scoped_release unlocked;
    status = tessik_show(name.c_str(), &info, &error);
  }
  return py::make_tuple(status, info_tuple(info), py::bytes(error.message));
}

py::tuple change(const py::bytes& path, int private_bit, int copyright, int original, int emphasis) {
  const std::string name = c_name(path);
  std::atomic<int> stop{0};
  tessik_change_request request = tessik_change_request_none();
  request.private_bit = private_bit;
  request.copyright = copyright;
  request.original = original;
  request.emphasis = emphasis;
  request.should_stop = [](void* context) { return static_cast<std::atomic<int>*>(context)->load(); };
  request.context = &stop;
  tessik_change_result result{};
  tessik_error error{};
  int status = 0;
  run_stoppable([&] { status = tessik_change(name.c_str(), &request, &result, &error); }, stop);
  return py::make_tuple(status, info_tuple(result.before), flags_tuple(result.after), result.flag_code,
                        static_cast<int>(result.end), py::bytes(error.message));
}

// The scan's progress callable, called with the GIL from whichever thread
// the scan runs on. An exception from it stops the scan at its next block
// and is raised once the call is over.
struct scan_context {
  std::atomic<int> stop{0};
  py::object progress;
  std::optional<py::error_already_set> raised;  // only touched with the GIL held
};

py::dict counts_dict(const tessik_scan_result& r) {
  py::dict d;
  d["container"] = r.container;
  d["fact_chunk"] = r.fact_chunk;
  d["id3v2_size"] = r.id3v2_size;
  d["first_frame"] = r.first_frame;
  d["header"] = r.header;
  d["flag_code"] = r.flag_code;
  d["data_end"] = r.data_end;
  d["frames"] = r.frames;
  d["end"] = r.end;
  d["end_offset"] = r.end_offset;
  d["last_frame_cut"] = r.last_frame_cut;
  d["private"] = py::make_tuple(r.private_bit[0], r.private_bit[1]);
  d["copyright"] = py::make_tuple(r.copyright[0], r.copyright[1]);
  d["original"] = py::make_tuple(r.original[0], r.original[1]);
  d["emphasis"] = py::make_tuple(r.emphasis[0], r.emphasis[1], r.emphasis[2], r.emphasis[3]);
  d["first_differing"] = r.first_differing;
  d["crc_frames"] = r.crc_frames;
  d["crc_ok"] = r.crc_ok;
  d["crc_torn"] = r.crc_torn;
  d["crc_wrong"] = r.crc_wrong;
  d["crc_unchecked"] = r.crc_unchecked;
  d["info_tag"] = r.info_tag;
  d["music_crc"] = r.music_crc;
  d["samples"] = r.samples;
  d["seconds"] = r.seconds;
  d["bitrate_min"] = r.bitrate_min;
  d["bitrate_max"] = r.bitrate_max;
  return d;
}

py::tuple scan(const py::bytes& path, py::object progress) {
  const std::string name = c_name(path);
  scan_context context;
  context.progress = std::move(progress);
  tessik_scan_options options;
  tessik_scan_options_init(&options);
  options.context = &context;
  options.should_stop = [](void* c) { return static_cast<scan_context*>(c)->stop.load(); };
  if (!context.progress.is_none()) {
    options.progress = [](std::uint64_t done, std::uint64_t total, void* c) {
      auto& context = *static_cast<scan_context*>(c);
      const py::gil_scoped_acquire locked;
      if (context.raised) return;
      try {
        context.progress(done, total);
      } catch (py::error_already_set& e) {
        context.raised = std::move(e);
        context.stop = 1;
      }
    };
  }
  tessik_scan_result result;
  tessik_scan_result_init(&result);
  tessik_error error{};
  int status = 0;
  run_stoppable([&] { status = tessik_scan(name.c_str(), &result, &options, &error); }, context.stop);
  if (context.raised) throw std::move(*context.raised);
  return py::make_tuple(status, counts_dict(result), py::bytes(error.message));
}

}  // namespace

PYBIND11_MODULE(_tessik, m) {
  m.doc() = "The calls of libtessik; use the package tessik, which checks their arguments.";
  m.def("show", &show, py::arg("path"),
        "show(path) -> (status, info, message): tessik_show on a name in bytes, the GIL released.");
  m.def("change", &change, py::arg("path"), py::arg("private"), py::arg("copyright"), py::arg("original"),
        py::arg("emphasis"),
        "change(path, private, copyright, original, emphasis) -> (status, before, after, flag_code, end, message):\n"
        "tessik_change on a name in bytes, each field LEAVE, KEEP or a value; Ctrl+C stops it between windows.");
  m.def("scan", &scan, py::arg("path"), py::arg("progress"),
        "scan(path, progress) -> (status, counts, message): tessik_scan on a name in bytes, the GIL released;\n"
        "progress is None or called with (done, total); Ctrl+C stops it between blocks.");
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
