#include "rewrite/frame_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/interruption.hpp"
#include "rewrite/checksum_keeper.hpp"
#include "io/stream_failure.hpp"
#include "mpeg/frame_length.hpp"

namespace tessik {
namespace {

// A frame's header, its CRC word and the bits that the CRC covers: what one
// window must hold, so that they go back to the file in one write.
constexpr std::size_t FRAME_UNIT = 4 + 2 + MAX_PROTECTED_BYTES;
static_assert(FRAME_UNIT <= SMALLEST_WINDOW && INFO_TAG_REACH <= SMALLEST_WINDOW);

header_word load_header(const std::uint8_t* p) { return header_word_from_bytes({p[0], p[1], p[2], p[3]}); }

void store_header(std::uint8_t* p, header_word w) {
  const header_bytes b = header_word_to_bytes(w);
  std::memcpy(p, b.data(), b.size());
}

// The first frame is edited in a copy of its first bytes, and written back
// with everything that changed in it, once all other frames are written.
struct first_frame_copy {
  std::int64_t offset;
  std::uint8_t before[INFO_TAG_REACH];
  std::uint8_t after[INFO_TAG_REACH];
  std::size_t size;

  void write(file_stream& stream) const {
    std::size_t begin = 0;
    while (begin < size && before[begin] == after[begin]) ++begin;
    if (begin == size) return;
    std::size_t end = size;
    while (before[end - 1] == after[end - 1]) --end;
    must(stream.write_at(offset + static_cast<std::int64_t>(begin), after + begin, end - begin));
  }
};

// The walk over the frames after the first, inside one window at a time.
struct later_frames {
  file_stream& stream;
  checksum_keeper& checksums;
  header_word edited;
  header_word stamped;       // the bits taken from the edited header
  std::int64_t data_end;     // file offset where the MPEG data ends

  walk_end walk(std::int64_t frame) {
    while (frame + 4 <= data_end) {
      // Between two windows every frame so far is whole: the place to stop.
      if (interruption_guard::interrupted()) return walk_end::interrupted;
      window_view view{};
      must(stream.view_at(frame, FRAME_UNIT, view));
      if (view.size < 4) return walk_end::complete;  // the file ends: no header here
      const std::int64_t view_start = frame;
      const std::int64_t view_end = frame + static_cast<std::int64_t>(view.size);
      // Frames whose header, CRC word and covered bits lie in this view.
      const std::int64_t last_in_view =
          view.to_end ? view_end - 4 : view_end - static_cast<std::int64_t>(FRAME_UNIT);
      const std::int64_t last = std::min(last_in_view, data_end - 4);
      const std::int64_t reach = std::min(view_end, data_end);
      do {
        std::uint8_t* const p = view.bytes + (frame - view_start);
        const header_word before = load_header(p);
        if (!has_frame_sync(before)) return walk_end::complete;  // the walk never searches onward
        const header_word after = (before & ~stamped) | (edited & stamped);
        const std::int32_t length = frame_length(after);
        if (after != before) {
          store_header(p, after);
          stream.changed(p + 2, 2);
          // Without a length the frame's bounds are unknown, and so is its CRC's reach.
          const std::int64_t crc_reach = length < 0 ? frame + 4 : std::min(reach, frame + length);
          const auto available = static_cast<std::size_t>(std::max<std::int64_t>(0, crc_reach - frame - 4));
          if (checksums.header_changed(frame, before, after, p + 4, available)) stream.changed(p + 4, 2);
        }
        if (length < 0) return walk_end::later_frame_without_length;
        frame += length;
      } while (frame <= last);
    }
    return walk_end::complete;
  }
};

}  // namespace

walk_end rewrite_frames(file_stream& stream, std::int64_t first_frame, std::int64_t data_length,
                        header_word edited, header_word stamped) {
  first_frame_copy first{};
  first.offset = first_frame;
  window_view view{};
  must(stream.view_at(first.offset, INFO_TAG_REACH, view));
  first.size = std::min(view.size, INFO_TAG_REACH);
  std::memcpy(first.before, view.bytes, first.size);
  std::memcpy(first.after, view.bytes, first.size);

  const std::int32_t length = frame_length(edited);
  if (length < 0 || first.size < 4) {
    // Nothing after it can be found: the edited header is all there is to write.
    const header_bytes b = header_word_to_bytes(edited);
    must(stream.write_at(first.offset, b.data(), b.size()));
    return length < 0 ? walk_end::first_frame_without_length : walk_end::complete;
  }
  first.size = std::min(first.size, static_cast<std::size_t>(length));

  checksum_keeper checksums;
  checksums.begin(first.offset, first.before, first.size);
  const header_word before = load_header(first.before);
  store_header(first.after, edited);
  if (before != edited) checksums.header_changed(first.offset, before, edited, first.after + 4, first.size - 4);

  later_frames walk{stream, checksums, edited, stamped, first.offset + data_length};
  const walk_end end = walk.walk(first.offset + length);
  if (end == walk_end::interrupted) return end;  // the first frame stays as it was
  checksums.finish(first.after);
  first.write(stream);
  return end;
}

}  // namespace tessik
