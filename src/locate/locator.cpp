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

file_stream open_or_stop(const char* file_name, open_mode mode, console& con, file_system& fs) {
  int error = 0;
  auto file = fs.open(file_name, mode, error);
  if (!file) stop_with_file_error(file_name, mode, error, con);
  return file_stream(std::move(file), mode == open_mode::update ? UPDATE_BLOCK : PROBE_BLOCK);
}

}  // namespace

header_word probe_first_frame(const char* file_name, console& con, file_system& fs, held_file* hold) {
  constexpr locate_mode mode = locate_mode::report;
  file_stream stream = open_or_stop(file_name, open_mode::read_only, con, fs);
  stream.lock(hold != nullptr);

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
  if (hold) {
    *hold = stream.release();
  } else {
    stream.close();
  }

  const header_word word = header_word_from_bytes(bytes);
  if (!complete || !has_frame_sync(word)) {
    con.err(texts::NOT_MP3);
    throw stop_run{exit_status::NOT_MPEG};
  }
  return word;
}

frame_data locate_frame_data(const char* file_name, console& con, file_system& fs) {
  constexpr locate_mode mode = locate_mode::update;
  file_stream stream = open_or_stop(file_name, open_mode::update, con, fs);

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
