#include "locate/locator.hpp"

#include <string_view>

#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"
#include "locate/id3v2.hpp"
#include "locate/locate_mode.hpp"
#include "locate/riff.hpp"

namespace tessik {
namespace {

file_stream open_or_stop(const char* file_name, open_mode mode, console& con, file_system& fs) {
  const bool update = mode == open_mode::update;
  int error = 0;
  auto file = fs.open(file_name, mode, error);
  if (!file) {
    con.err(update ? texts::FILE_WRITE_ERROR : texts::FILE_OPEN_ERROR);
    print_file_error(con, file_name, error);
    throw stop_run{update ? exit_status::CANNOT_UPDATE : exit_status::CANNOT_READ};
  }
  return file_stream(std::move(file), update ? UPDATE_WINDOW : PROBE_WINDOW);
}

}  // namespace

header_word probe_first_frame(const char* file_name, console& con, file_system& fs) {
  constexpr locate_mode mode = locate_mode::report;
  file_stream stream = open_or_stop(file_name, open_mode::read_only, con, fs);

  if (read_four_cc(stream, mode).is("RIFF")) {
    walk_riff_container(stream, mode, con);
  } else {
    seek_by(stream, 0, seek_from::start, mode);
  }
  skip_id3v2_tag(stream, mode, con);

  header_bytes bytes{};
  const bool complete = read_some(stream, bytes.data(), bytes.size(), mode) == bytes.size();
  stream.close();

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

  must(stream.seek(0, seek_from::end));
  const std::int64_t file_size = stream.tell();
  must(stream.seek(0, seek_from::start));

  std::int64_t data_length = file_size;
  if (read_four_cc(stream, mode).is("RIFF")) {
    data_length = walk_riff_container(stream, mode, con);
  } else {
    must(stream.seek(0, seek_from::start));
  }
  data_length -= skip_id3v2_tag(stream, mode, con);
  return {std::move(stream), data_length};
}

}  // namespace tessik
