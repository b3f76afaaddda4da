// SPDX-License-Identifier: MIT
#include "locate/locator.hpp"

#include <string_view>

#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"
#include "locate/id3v2.hpp"
#include "locate/locate_mode.hpp"
#include "locate/riff.hpp"
#include "locate/trailing_tags.hpp"

namespace tessik {
namespace {

[[noreturn]] void stop_with_file_error(const char* file_name, open_mode mode, int error, console& con) {
  const bool update = mode == open_mode::update;
  con.err(update ? texts::FILE_WRITE_ERROR : texts::FILE_OPEN_ERROR);
  print_file_error(con, file_name, error);
  throw stop_run{update ? exit_status::CANNOT_UPDATE : exit_status::CANNOT_READ};
}

// For update in change mode, else (or where that cannot be) read-only.
run_file open_once(const char* file_name, bool change, console& con, file_system& fs) {
  run_file f;
  int error = 0;
  if (change) {
    f.file = fs.open(file_name, open_mode::update, error);
    if (!f.file) f.update_error = error;
  }
  if (!f.file) {
    f.file = fs.open(file_name, open_mode::read_only, error);
    if (!f.file) stop_with_file_error(file_name, open_mode::read_only, error, con);
  }
  return f;
}

}  // namespace

run_file open_run_file(const char* file_name, bool change, console& con, file_system& fs) {
  bool said_waiting = false;
  bool update_tried_again = false;
  for (;;) {
    run_file f = open_once(file_name, change, con, fs);
    const bool exclusive = change && f.update_error == 0;
    if (f.file->lock(exclusive, false) == lock_result::busy) {
      if (!said_waiting) print_file_line(con, file_name, texts::WAITING_FOR_LOCK);
      said_waiting = true;
      f.file->lock(exclusive, true);
    }
    // Renamed over while the run waited, or between the open and the lock.
    if (!f.file->is_named_by(file_name)) continue;
    // What kept the file from being opened for update may have been the
    // program that held the lock (on Windows, another run's update handle):
    // once it is gone, the open is tried once more.
    if (f.update_error != 0 && !update_tried_again) {
      update_tried_again = true;
      continue;
    }
    return f;
  }
}

header_word probe_first_frame(const char* file_name, run_file& file, console& con) {
  constexpr locate_mode mode = locate_mode::report;
  file_stream stream(std::move(file.file), PROBE_BLOCK);
  header_bytes bytes{};
  bool complete = false;
  try {
    file_cursor at(stream);
    if (at.read_four_cc().is("RIFF")) {
      walk_riff_container(at, mode, con);
    } else {
      at.move_to(0);
    }
    skip_id3v2_tag(at, mode, con);
    complete = at.read(bytes.data(), bytes.size()) == bytes.size();
  } catch (const stream_failure& failure) {
    stream.close();
    stop_with_file_error(file_name, open_mode::read_only, failure.error, con);
  }
  file.file = stream.release();

  const header_word word = header_word_from_bytes(bytes);
  if (!complete || !has_frame_sync(word)) {
    con.err(texts::NOT_MP3);
    throw stop_run{exit_status::NOT_MPEG};
  }
  return word;
}

frame_data locate_frame_data(const char* file_name, run_file&& file, console& con) {
  constexpr locate_mode mode = locate_mode::update;
  if (file.update_error != 0) stop_with_file_error(file_name, open_mode::update, file.update_error, con);
  file_stream stream(std::move(file.file), UPDATE_BLOCK);

  std::int64_t file_size = 0;
  must(stream.keep_size(file_size));
  std::int64_t data_length = file_size;
  file_cursor at(stream);
  const bool riff = at.read_four_cc().is("RIFF");
  if (riff) {
    data_length = walk_riff_container(at, mode, con);
  } else {
    at.move_to(0);
  }
  data_length -= skip_id3v2_tag(at, mode, con);
  const std::int64_t first_frame = at.offset();
  if (!riff) data_length = trailing_tags_start(stream, file_size, first_frame) - first_frame;
  return {std::move(stream), first_frame, data_length, file_size};
}

}  // namespace tessik
