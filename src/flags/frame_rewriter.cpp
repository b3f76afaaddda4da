#include "flags/frame_rewriter.hpp"

#include <cstdint>

#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"
#include "flags/checksum_keeper.hpp"
#include "io/stream_failure.hpp"
#include "locate/locator.hpp"
#include "mpeg/frame_length.hpp"

namespace tessik {
namespace {

void write_header(file_stream& stream, header_word word) {
  const header_bytes bytes = header_word_to_bytes(word);
  must(stream.write(bytes.data(), bytes.size()));
}

// The frame walk. Every frame costs a seek to its start, a 4-byte read, a
// seek back and a 4-byte write; the audio between headers is passed over.
// The checksum keeper follows every header written, to keep the CRCs that
// cover it in step.
void walk_frames(file_stream& stream, std::int64_t data_length, header_word edited,
                 const flag_options& given, console& con) {
  checksum_keeper checksums;
  const std::int64_t first_frame = stream.tell();
  const header_word first_before = checksums.begin(stream, edited);
  write_header(stream, edited);
  std::int32_t length = frame_length(edited);
  if (length < 0) {
    stream.close();
    throw stop_run{exit_status::REWRITE_FAILURE};
  }
  checksums.header_written(stream, first_frame, first_before, edited, length);

  // Offsets are counted from the first frame's first byte.
  std::int64_t next_frame = length;
  while (next_frame < data_length) {
    must(stream.seek(length - 4, seek_from::current));
    header_bytes bytes{};
    const io_result got = stream.read(bytes.data(), bytes.size());
    must(got.error);
    if (got.count < bytes.size()) break;  // the file ends: no header here
    must(stream.seek(-4, seek_from::current));

    const header_word before = header_word_from_bytes(bytes);
    if (!has_frame_sync(before)) break;  // the walk never searches onward
    const header_word current = stamp_flags(before, edited, given);
    write_header(stream, current);

    length = frame_length(current);
    checksums.header_written(stream, first_frame + next_frame, before, current, length);
    if (length < 0) {
      checksums.finish(stream);
      con.out(texts::REWRITE_FAILURE);
      stream.close();
      throw stop_run{exit_status::REWRITE_FAILURE};
    }
    next_frame += length;
  }
  checksums.finish(stream);
}

}  // namespace

void rewrite_frames(const char* file_name, header_word edited, const flag_options& given, console& con,
                    file_system& fs) {
  try {
    frame_data data = locate_frame_data(file_name, con, fs);
    walk_frames(data.stream, data.data_length, edited, given, con);
    // Success is claimed only once the close has put every byte in place.
    must(data.stream.close());
    con.out(texts::REWRITE_SUCCESS);
  } catch (const stream_failure& failure) {
    con.out(texts::REWRITE_FAILURE);
    print_file_error(con, file_name, failure.error);
    throw stop_run{exit_status::REWRITE_FAILURE};
  }
}

}  // namespace tessik
