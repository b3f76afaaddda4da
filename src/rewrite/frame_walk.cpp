// SPDX-License-Identifier: MIT
#include "rewrite/frame_walk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/failure.hpp"
#include "mpeg/frame_length.hpp"
#include "rewrite/checksum_keeper.hpp"

namespace tessik {
namespace {

// A frame's header, its CRC word and the bits that the CRC covers: what one
// window must hold, so that they go back to the file in one write.
constexpr std::size_t FRAME_UNIT = 4 + 2 + MAX_PROTECTED_BYTES;
static_assert(FRAME_UNIT <= WINDOW_SLACK && INFO_TAG_REACH <= WINDOW_SLACK);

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

// The frames of a stream share their version, layer, sampling rate and
// protection, mostly; only bitrate (in a VBR stream), padding and the flags
// change from frame to frame. Once the walk has met a frame without a CRC
// word, the frames that share those bits with it take the short way: their
// length comes from a table by the bits that still vary, and nothing but
// their flags changes.
struct plain_frames {
  static constexpr header_word KEY_BITS =
      SYNC_MASK | fields::VERSION.mask() | fields::LAYER.mask() | fields::NO_CRC.mask() | fields::SAMPLING_RATE.mask();
  // Padding, sampling rate and bitrate: the header bits that index lengths.
  static constexpr header_field VARYING{fields::PADDING.shift,
                                        fields::PADDING.width + fields::SAMPLING_RATE.width + fields::BITRATE.width};
  static_assert(frame_tables::LENGTH_HIGH_RUN.shift == VARYING.shift &&
                frame_tables::LENGTH_HIGH_RUN.width == VARYING.width);

  // A stream at one bitrate: the frames whose bitrate is the remembered
  // one too, and whose length is then known but for the padding.
  static constexpr header_word CBR_KEY_BITS = KEY_BITS | fields::BITRATE.mask();

  using step = checksum_keeper::zero_run_table;

  header_word key = ~KEY_BITS;                              // matches no header until one is met
  std::array<std::int32_t, 1u << VARYING.width> lengths{};  // 0 where no length follows
  header_word cbr_key = ~CBR_KEY_BITS;
  std::int32_t unpadded = 0;
  std::int32_t padded = 0;
  // With the music CRC to follow: what advances its register over each
  // length, by the same bits, taken from the keeper when a length is first
  // met (making a table costs as much as some hundred frames); null until
  // then, and where the keeper has none.
  std::array<const step*, 1u << VARYING.width> steps{};
  const step* unpadded_step = nullptr;
  const step* padded_step = nullptr;

  void remember(header_word w, checksum_keeper* music) {
    if ((w & KEY_BITS) != key) {
      key = w & KEY_BITS;
      for (std::uint32_t i = 0; i < lengths.size(); ++i) {
        const std::int32_t length = frame_length((w & ~VARYING.mask()) | i << VARYING.shift);
        lengths[i] = length < 0 ? 0 : length;
        steps[i] = nullptr;
      }
    }
    unpadded = frame_length(w & ~fields::PADDING.mask());
    padded = frame_length(w | fields::PADDING.mask());
    cbr_key = unpadded > 0 ? w & CBR_KEY_BITS : ~CBR_KEY_BITS;
    if (music && unpadded > 0) {
      unpadded_step = music->zero_run_table_for(static_cast<std::uint64_t>(unpadded));
      padded_step = music->zero_run_table_for(static_cast<std::uint64_t>(padded));
    }
  }
};

// if_true where the condition holds, else if_false, through a branch that
// the processor predicts rather than a conditional move. Each header's
// place depends on the one before; with the branch predicted, the next
// header's place is known before this header is loaded, and the processor
// loads headers ahead by itself (a prefetch a few frames on measured no
// faster). Padding comes in a steady pattern, which prediction learns.
template <class T>
T predicted_choice(bool condition, T if_true, T if_false) {
  if (condition) {
#if defined(__GNUC__)
    asm("" : "+r"(if_true));  // keeps the compiler from turning the branch into a conditional move
#endif
    return if_true;
  }
  return if_false;
}

// Where a run of plain frames stopped, and what it changed.
struct plain_run {
  std::size_t next;     // the offset of the first frame after the run
  std::size_t last;     // the offset of the run's last frame
  header_word changes;  // the bits that changed in any of its headers
};

// How a run finds its frames' lengths: at one bitrate from the padding bit
// alone, the most common run of all; in a VBR stream from the table, where
// a bitrate without a length ends the run.
struct cbr_lengths {
  static constexpr header_word KEY_BITS = plain_frames::CBR_KEY_BITS;
  static constexpr bool MAY_LACK = false;
  header_word key;
  std::size_t unpadded, padded;
  const plain_frames::step *unpadded_step, *padded_step;
  std::size_t of(header_word w) const { return predicted_choice((w & fields::PADDING.mask()) != 0, padded, unpadded); }
  const plain_frames::step* step(header_word w, std::size_t, checksum_keeper&) const {
    return (w & fields::PADDING.mask()) != 0 ? padded_step : unpadded_step;
  }
};
struct vbr_lengths {
  static constexpr header_word KEY_BITS = plain_frames::KEY_BITS;
  static constexpr bool MAY_LACK = true;
  header_word key;
  const std::int32_t* table;
  const plain_frames::step** steps;
  std::size_t of(header_word w) const { return static_cast<std::size_t>(table[plain_frames::VARYING.of(w)]); }
  const plain_frames::step* step(header_word w, std::size_t length, checksum_keeper& checksums) const {
    const plain_frames::step*& s = steps[plain_frames::VARYING.of(w)];
    if (!s) s = checksums.zero_run_table_for(length);
    return s;
  }
};

// How a run of plain frames follows the Info tag's music CRC: not at all;
// the short way, where only header byte 3 can change and the run's frames
// lie in the span the CRC covers, so that the register's step from one
// change to the next is the frame's length; or the general way, the
// reference that the short way is tested against. On the LAME VBR hour of
// bench/run.sh the short way takes 43 instructions a frame in all, the
// general way 63.
enum class music_way { none, by_lengths, general };

// Stamps the plain frames from offset at, which holds one, up to offset
// last, as long as they come. Every header is written back, changed or not;
// only the changes tell whether any byte differs. Kept apart, with all it
// needs in local values, so that the stores into the bytes cannot make the
// compiler read its state from memory again at every frame. With the Info
// tag's music CRC to follow, each header's change goes into it.
template <music_way music_way, class lengths>
plain_run stamp_plain_frames(std::uint8_t* const bytes, std::size_t at, std::size_t last, const header_word kept,
                             const header_word stamped, const lengths run_lengths, checksum_keeper& checksums,
                             const std::int64_t offset) {
  // Which bits changed in any header: each bit either way, from the OR and
  // the AND of the old headers, which take no copy of anything in the loop.
  header_word any_set = 0, all_set = ~header_word{0};
  std::size_t length = 0;  // of the last frame stamped
  std::size_t stamped_length = 0;
  checksum_keeper::music_state music{};
  // The short way: each frame's change goes into the register after the
  // advance from just past the change before it, the first frame's from
  // where the register stands (mostly one frame's length before, so its
  // table is there too).
  const plain_frames::step* step = nullptr;
  std::size_t step_length = 0;
  const std::size_t first = at;
  if constexpr (music_way != music_way::none) music = checksums.music();
  if constexpr (music_way == music_way::by_lengths) {
    step_length = static_cast<std::size_t>(offset + static_cast<std::int64_t>(at) + 4 - music.at);
    step = checksums.zero_run_table_for(step_length);
    // Frames past this one have byte 3 past the span; the next run takes them.
    last = std::min(last, static_cast<std::size_t>(music.end - 4 - offset));
  }
  header_word before = load_header(bytes + at);
  do {
    if constexpr (lengths::MAY_LACK) {
      length = run_lengths.of(before);
      if (length == 0) {  // no length: the full way tells
        length = stamped_length;
        break;
      }
      stamped_length = length;
    }
    const header_word after = (before & kept) | stamped;
    store_header(bytes + at, after);
    any_set |= before;
    all_set &= before;
    if constexpr (!lengths::MAY_LACK) length = run_lengths.of(before);
    if constexpr (music_way == music_way::by_lengths) {
      const auto change = static_cast<std::uint8_t>((before ^ after) >> 24);
      music.change = static_cast<std::uint16_t>(
          (step ? step->advance(music.change) : checksums.advance_music(music.change, step_length)) ^
          crc16::ARC_TABLE[change]);
      step = run_lengths.step(before, length, checksums);
      step_length = length;
    } else if constexpr (music_way == music_way::general) {
      checksums.note_header_change(music, offset + static_cast<std::int64_t>(at), before ^ after);
    }
    at += length;
    if (at > last) break;
    before = load_header(bytes + at);
  } while ((before & lengths::KEY_BITS) == run_lengths.key);
  // Past the last frame's byte 3; where the run stamped no frame, where it stood.
  if constexpr (music_way == music_way::by_lengths) {
    if (at != first) music.at = offset + static_cast<std::int64_t>(at - length) + 4;
  }
  if constexpr (music_way != music_way::none) checksums.set_music(music);
  // A stamped bit changed where some header had the other value.
  return {at, at - length, ((any_set ^ stamped) | (all_set ^ stamped)) & ~kept};
}

template <class lengths>
plain_run stamp_plain_frames(std::uint8_t* const bytes, std::size_t at, const std::size_t last, const header_word kept,
                             const header_word stamped, const lengths run_lengths, checksum_keeper& checksums,
                             const std::int64_t offset) {
  if (!checksums.follows_music()) {
    return stamp_plain_frames<music_way::none>(bytes, at, last, kept, stamped, run_lengths, checksums, offset);
  }
  const checksum_keeper::music_state music = checksums.music();
  const std::int64_t change_at = offset + static_cast<std::int64_t>(at) + 3;
  if ((kept & PRIVATE_MASK) != 0 && change_at >= music.at && change_at < music.end) {
    return stamp_plain_frames<music_way::by_lengths>(bytes, at, last, kept, stamped, run_lengths, checksums, offset);
  }
  return stamp_plain_frames<music_way::general>(bytes, at, last, kept, stamped, run_lengths, checksums, offset);
}

// The walk over the frames after the first, inside one window at a time.
struct later_frames {
  file_stream& stream;
  checksum_keeper& checksums;
  header_word kept;       // the bits each frame keeps
  header_word stamped;    // the bits it takes from the edited header, as they are there
  std::int64_t data_end;  // file offset where the MPEG data ends
  const stop_request& stop;
  plain_frames plain{};

  walk_end walk(std::int64_t frame) {
    while (frame + 4 <= data_end) {
      // Between two windows every frame so far is whole: the place to stop.
      if (stop()) return walk_end::interrupted;
      window_view view{};
      must(stream.view_at(frame, FRAME_UNIT, view));
      if (view.size < 4) return walk_end::complete;  // the file ends: no header here
      // Frames whose header, CRC word and covered bits lie in this view, as
      // offsets into it, and that begin in the window's block.
      const auto in_view = static_cast<std::int64_t>(view.to_end ? view.size - 4 : view.size - FRAME_UNIT);
      const auto in_block = static_cast<std::int64_t>(view.block_rest) - 1;
      const auto last = static_cast<std::size_t>(std::min({in_view, in_block, data_end - 4 - frame}));
      const auto reach = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(view.size), data_end - frame));
      std::size_t changed_from = SIZE_MAX, changed_to = 0;
      auto changed = [&](std::size_t from, std::size_t to) {
        changed_from = std::min(changed_from, from);
        changed_to = std::max(changed_to, to);
      };
      std::size_t at = 0;
      walk_end end = walk_end::complete;
      bool stop = false;
      while (at <= last) {
        const header_word next = load_header(view.bytes + at);
        const bool cbr = (next & plain_frames::CBR_KEY_BITS) == plain.cbr_key;
        if (cbr || (next & plain_frames::KEY_BITS) == plain.key) {
          const plain_run run =
              cbr ? stamp_plain_frames(
                        view.bytes, at, last, kept, stamped,
                        cbr_lengths{plain.cbr_key, static_cast<std::size_t>(plain.unpadded),
                                    static_cast<std::size_t>(plain.padded), plain.unpadded_step, plain.padded_step},
                        checksums, frame)
                  : stamp_plain_frames(view.bytes, at, last, kept, stamped,
                                       vbr_lengths{plain.key, plain.lengths.data(), plain.steps.data()}, checksums,
                                       frame);
          if (run.changes != 0) changed(at + 2, run.last + 4);
          if (run.next != at) {
            at = run.next;
            continue;
          }
        }
        std::uint8_t* const p = view.bytes + at;
        const header_word before = load_header(p);
        if (!has_frame_sync(before)) {  // the walk never searches onward
          stop = true;
          break;
        }
        const header_word after = (before & kept) | stamped;
        const std::int32_t length = frame_length(after);
        if (after != before) {
          store_header(p, after);
          changed(at + 2, at + 4);
        }
        // A protected frame is looked at even when its header stays: its
        // CRC word may be one that a cut write left behind.
        if (after != before || has_crc(before)) {
          // Without a length the frame's bounds are unknown, and so is its CRC's reach.
          const std::size_t crc_reach = length < 0 ? at + 4 : std::min(reach, at + static_cast<std::size_t>(length));
          const std::size_t available = crc_reach > at + 4 ? crc_reach - at - 4 : 0;
          if (checksums.frame_visited(frame + static_cast<std::int64_t>(at), before, after, p + 4, available)) {
            changed(at + 4, at + 6);
          }
        }
        if (length < 0) {
          end = walk_end::later_frame_without_length;
          stop = true;
          break;
        }
        remember_if_plain(before);
        at += static_cast<std::size_t>(length);
      }
      if (changed_to != 0) stream.changed(view.bytes + changed_from, changed_to - changed_from);
      frame += static_cast<std::int64_t>(at);
      if (stop) return end;
    }
    return walk_end::complete;
  }

  void remember_if_plain(header_word w) {
    if (!has_crc(w)) plain.remember(w, checksums.follows_music() ? &checksums : nullptr);
  }
};

}  // namespace

walk_end rewrite_frames(file_stream& stream, std::int64_t first_frame, std::int64_t data_length, header_word edited,
                        header_word stamped, const stop_request& stop) {
  first_frame_copy first{};
  first.offset = first_frame;
  window_view view{};
  must(stream.view_at(first.offset, INFO_TAG_REACH, view));
  first.size = std::min(view.size, INFO_TAG_REACH);
  std::memcpy(first.before, view.bytes, first.size);
  std::memcpy(first.after, view.bytes, first.size);
  const header_word kept = ~stamped;
  stamped &= edited;

  // Only the given fields are stamped, into the header as it stands in the
  // file under the lock: that is the one the report pass read.
  const header_word before = first.size < 4 ? edited : load_header(first.before);
  const header_word after = (before & kept) | stamped;
  const std::int32_t length = frame_length(after);
  if (length < 0 || first.size < 4) {
    // Nothing after it can be found: the header is all there is to write.
    const header_bytes b = header_word_to_bytes(after);
    must(stream.write_at(first.offset, b.data(), b.size()));
    return length < 0 ? walk_end::first_frame_without_length : walk_end::complete;
  }
  // Beyond its header, the first frame's bytes that its CRC word and Info
  // tag may use lie inside the frame, the file and the MPEG data.
  first.size = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(data_length, length), 4, static_cast<std::int64_t>(first.size)));

  checksum_keeper checksums;
  checksums.begin(first.offset, first.before, first.size);
  store_header(first.after, after);
  checksums.frame_visited(first.offset, before, after, first.after + 4, first.size - 4);

  // The later frames' write-backs may take whole pages, but never the first
  // frame, which is written last, nor anything past the MPEG data.
  stream.allow_whole_pages(first.offset + length, first.offset + data_length);
  later_frames walk{stream, checksums, kept, stamped, first.offset + data_length, stop};
  const walk_end end = walk.walk(first.offset + length);
  if (end == walk_end::interrupted) return end;  // the first frame stays as it was
  checksums.finish(first.after);
  first.write(stream);
  return end;
}

}  // namespace tessik
