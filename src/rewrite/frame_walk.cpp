// SPDX-License-Identifier: MIT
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

// A header that the walk has met and found plain: frame sync, a length and
// no CRC word. The frames with its bits, but for their flags and padding,
// take the short way, most frames of most streams: their length is known,
// and nothing but their flags changes.
struct plain_header {
  static constexpr header_word KEY_BITS =
      (SYNC_MASK | frame_tables::LENGTH_BITS | fields::NO_CRC.mask()) & ~fields::PADDING.mask();
  header_word key = ~KEY_BITS;  // matches no header until one is met
  std::int32_t length[2] = {};  // by padding bit
};

// The walk over the frames after the first, inside one window at a time.
struct later_frames {
  file_stream& stream;
  checksum_keeper& checksums;
  header_word kept;          // the bits each frame keeps
  header_word stamped;       // the bits it takes from the edited header, as they are there
  std::int64_t data_end;     // file offset where the MPEG data ends
  plain_header plain{};

  walk_end walk(std::int64_t frame) {
    while (frame + 4 <= data_end) {
      // Between two windows every frame so far is whole: the place to stop.
      if (interruption_guard::interrupted()) return walk_end::interrupted;
      window_view view{};
      must(stream.view_at(frame, FRAME_UNIT, view));
      if (view.size < 4) return walk_end::complete;  // the file ends: no header here
      // Frames whose header, CRC word and covered bits lie in this view, as
      // offsets into it.
      const auto in_view = static_cast<std::int64_t>(view.to_end ? view.size - 4 : view.size - FRAME_UNIT);
      const auto last = static_cast<std::size_t>(std::min(in_view, data_end - 4 - frame));
      const auto reach = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(view.size), data_end - frame));
      std::size_t changed_from = SIZE_MAX, changed_to = 0;
      std::size_t at = 0;
      walk_end end = walk_end::complete;
      bool stop = false;
      do {
        std::uint8_t* const p = view.bytes + at;
        const header_word before = load_header(p);
        const header_word after = (before & kept) | stamped;
        std::int32_t length;
        if ((before & plain_header::KEY_BITS) == plain.key) {
          length = plain.length[fields::PADDING.of(before)];
          if (after != before) {
            store_header(p, after);
            if (changed_from == SIZE_MAX) changed_from = at + 2;
            changed_to = at + 4;
          }
        } else {
          if (!has_frame_sync(before)) {  // the walk never searches onward
            stop = true;
            break;
          }
          length = frame_length(after);
          if (after != before) {
            store_header(p, after);
            if (changed_from == SIZE_MAX) changed_from = at + 2;
            changed_to = at + 4;
            // Without a length the frame's bounds are unknown, and so is its CRC's reach.
            const std::size_t crc_reach = length < 0 ? at + 4 : std::min(reach, at + static_cast<std::size_t>(length));
            const std::size_t available = crc_reach > at + 4 ? crc_reach - at - 4 : 0;
            if (checksums.header_changed(frame + static_cast<std::int64_t>(at), before, after, p + 4, available)) {
              changed_to = at + 6;
            }
          }
          if (length < 0) {
            end = walk_end::later_frame_without_length;
            stop = true;
            break;
          }
          remember_if_plain(before);
        }
        at += static_cast<std::size_t>(length);
      } while (at <= last);
      if (changed_to != 0) stream.changed(view.bytes + changed_from, changed_to - changed_from);
      frame += static_cast<std::int64_t>(at);
      if (stop) return end;
    }
    return walk_end::complete;
  }

  // The Info tag's music CRC follows every change, so while it does no
  // frame takes the short way.
  void remember_if_plain(header_word w) {
    if (has_crc(w) || checksums.follows_music()) return;
    plain.key = w & plain_header::KEY_BITS;
    const std::uint32_t padding = fields::PADDING.of(w);
    plain.length[padding] = frame_length(w);
    plain.length[1 - padding] = frame_length(w ^ fields::PADDING.mask());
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

  later_frames walk{stream, checksums, ~stamped, edited & stamped, first.offset + data_length};
  const walk_end end = walk.walk(first.offset + length);
  if (end == walk_end::interrupted) return end;  // the first frame stays as it was
  checksums.finish(first.after);
  first.write(stream);
  return end;
}

}  // namespace tessik
