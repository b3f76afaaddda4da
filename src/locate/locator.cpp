// SPDX-License-Identifier: MIT
#include "locate/locator.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "locate/id3v2.hpp"
#include "locate/locate_mode.hpp"
#include "locate/riff.hpp"
#include "locate/trailing_tags.hpp"

namespace tessik {
namespace {

// For update in change mode, else (or where that cannot be) read-only.
result<run_file> open_once(const char* file_name, bool change, file_system& fs) {
  run_file f;
  if (change) f.file = fs.open(file_name, open_mode::update, f.update_refused);
  if (!f.file) {
    failure why;
    f.file = fs.open(file_name, open_mode::read_only, why);
    if (!f.file) return why;
  }
  return f;
}

}  // namespace

lock_wait wait_at_most(std::int64_t ms) {
  using clock_duration = std::chrono::steady_clock::duration;
  constexpr std::int64_t longest = std::chrono::duration_cast<std::chrono::milliseconds>(clock_duration::max()).count();
  if (ms > longest) return {};
  return {std::chrono::duration_cast<clock_duration>(std::chrono::milliseconds(std::max<std::int64_t>(ms, 0)))};
}

result<run_file> open_run_file(const char* file_name, bool change, file_system& fs,
                               const std::function<void()>& waiting, const stop_request& stop, lock_wait wait) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  const auto waited_enough = [&] { return wait.at_most && clock::now() - start >= *wait.at_most; };
  bool said_waiting = false;
  bool update_tried_again = false;
  for (;;) {
    result<run_file> opened = open_once(file_name, change, fs);
    if (!opened.ok()) return opened;
    run_file& f = opened.value();
    const bool exclusive = change && !f.update_refused;
    // Another run that waits for one kind of lock may hold the other for a
    // moment: a few more tries tell it from a program that holds the file.
    lock_result lock = f.file->try_lock(exclusive);
    bool waited = lock == lock_result::busy;
    for (int i = 0; i < 10 && lock == lock_result::busy && !waited_enough(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      lock = f.file->try_lock(exclusive);
    }
    // Tried again and again rather than waited for in the system, so that
    // the run holds no lock of one kind while it waits for the other, and
    // can be asked to stop.
    while (lock == lock_result::busy) {
      if (!said_waiting && waiting) waiting();
      said_waiting = true;
      if (stop()) return failure{failure_kind::stopped, 0};
      if (waited_enough()) return failure{failure_kind::busy, 0};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock = f.file->try_lock(exclusive);
    }
    // Renamed over while the run waited, or between the open and the lock.
    if (!f.file->is_named_by(file_name)) continue;
    // What kept the file from being opened for update may have been the
    // program that held the lock (on Windows, another run's update handle):
    // once it is gone, the open is tried once more. A file that no program
    // held is not opened again: nothing has changed for it.
    if (f.update_refused && waited && !update_tried_again) {
      update_tried_again = true;
      continue;
    }
    return opened;
  }
}

probe_result probe_first_frame(run_file& file) {
  probe_result r;
  file_stream stream(std::move(file.file), PROBE_BLOCK);
  header_bytes bytes{};
  bool complete = false;
  try {
    file_cursor at(stream);
    if (at.read_four_cc().is("RIFF")) {
      walk_riff_container(at, locate_mode::report, r.found);
    } else {
      at.move_to(0);
    }
    skip_id3v2_tag(at, r.found);
    const std::int64_t first_frame = at.offset();
    complete = at.read(bytes.data(), bytes.size()) == bytes.size();
    if (complete && has_frame_sync(header_word_from_bytes(bytes))) {
      r.found.first_frame = first_frame;
      r.found.header = header_word_from_bytes(bytes);
    } else {
      r.failed = failure{failure_kind::not_mpeg, 0};
    }
  } catch (const failure& f) {
    r.failed = f;
  }
  file.file = stream.release();
  return r;
}

data_extent measure_frame_data(file_stream& stream) {
  data_extent data{};
  throw_if(stream.keep_size(data.file_size));
  data.data_length = data.file_size;
  findings found;  // seen by the report pass already
  file_cursor at(stream);
  const bool riff = at.read_four_cc().is("RIFF");
  if (riff) {
    data.data_length = walk_riff_container(at, locate_mode::update, found);
  } else {
    at.move_to(0);
  }
  data.data_length -= skip_id3v2_tag(at, found);
  data.first_frame = at.offset();
  if (!riff) data.data_length = trailing_tags_start(stream, data.file_size, data.first_frame) - data.first_frame;
  return data;
}

frame_data locate_frame_data(run_file&& file) {
  throw_if(file.update_refused);
  file_stream stream(std::move(file.file), UPDATE_BLOCK);
  const data_extent data = measure_frame_data(stream);
  return frame_data{std::move(stream), data.first_frame, data.data_length, data.file_size};
}

}  // namespace tessik
