// SPDX-License-Identifier: MIT
// The frame walk's fast path: runs of frames without a CRC word that share
// their version, layer, sampling rate and protection, stamped with nothing
// but their flags, their lengths from a table. The full way of
// frame_walk.cpp is the reference it is tested against.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "io/single_store.hpp"
#include "io/window_source.hpp"
#include "mpeg/crc16.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/header_view.hpp"
#include "mpeg/header_word.hpp"
#include "rewrite/checksum_keeper.hpp"

namespace tessik {

// One store: into a mapping, the header goes to the file whole.
inline void store_header(std::uint8_t* p, header_word w) {
  const header_bytes b = header_word_to_bytes(w);
  store_4(p, b.data());
}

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
// faster; one some pages on does help, cbr_lengths::AHEAD). Padding comes
// in a steady pattern, which prediction learns.
template <class T>
inline T predicted_choice(bool condition, T if_true, T if_false) {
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
  std::size_t next;       // the offset of the first frame after the run
  std::size_t last;       // the offset of the run's last frame
  header_word changes;    // the bits that changed in any of its headers
  std::uint32_t frames;   // stamped
  std::uint32_t changed;  // of them, the headers whose bytes changed
};

// How a run finds its frames' lengths: at one bitrate from the padding bit
// alone, the most common run of all; in a VBR stream from the table, where
// a bitrate without a length ends the run.
// Each asks for the bytes some way ahead of the frame it stamps.
struct cbr_lengths {
  static constexpr header_word KEY_BITS = plain_frames::CBR_KEY_BITS;
  static constexpr bool MAY_LACK = false;
  static constexpr std::size_t AHEAD = PREFETCH_AHEAD;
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
  // In a VBR stream each header's place comes from the one before, and the
  // processor does not foresee it: a few frames ahead. On the LAME VBR hour
  // of bench/run.sh 31.5 ms without, 24.7 ms with (user time 10.0 ms,
  // 5.4 ms); 8 KiB ahead measured 0.91-0.99 x as fast as this in 2 MiB
  // folios.
  static constexpr std::size_t AHEAD = 512;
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
// general way 63. Where the spans of two tags cover the frames (a part
// whose music CRC covers the next part's tag), each change goes into each.
enum class music_way { none, by_lengths, general, in_each };

// Where a frame of the run would hold "Xing" or "Info": past the side
// information, whose length the channel mode gives. A run of a Layer III
// stream looks there in every frame (3 instructions a frame), and ends
// before one that may hold a later tag, for the full way to note it.
struct tag_looks {
  std::size_t mono_at, other_at;
  // The id, both ways, under the bits in which "Xing" and "Info" differ:
  // OR-ed with them, either gives the same word, random bytes seldom.
  static constexpr std::uint32_t ID_BITS = 0x08080711u;  // as loaded from the bytes, the first byte low
  static constexpr std::uint32_t ID = 0x6F6E6F59u;
  static_assert(((('X' | 'i' << 8 | 'n' << 16 | static_cast<std::uint32_t>('g') << 24) | ID_BITS) == ID) &&
                ((('I' | 'n' << 8 | 'f' << 16 | static_cast<std::uint32_t>('o') << 24) | ID_BITS) == ID));
  bool may_hold_tag(const std::uint8_t* frame, header_word w) const {
    const bool mono =
        (w & fields::CHANNEL_MODE.mask()) == fields::CHANNEL_MODE.mask();  // single channel: both bits set
    std::uint32_t id;
    std::memcpy(&id, frame + (mono ? mono_at : other_at), sizeof id);
    return (id | ID_BITS) == ID;
  }
  // The most bytes after a frame's first that a look reads.
  static constexpr std::size_t REACH = 4 + 32 + 4;
};

// All of these live in the frames of the walk's guarded work, where a fault
// leaves without running a destructor.
static_assert(std::is_trivially_destructible_v<plain_frames> && std::is_trivially_destructible_v<plain_run> &&
              std::is_trivially_destructible_v<cbr_lengths> && std::is_trivially_destructible_v<vbr_lengths> &&
              std::is_trivially_destructible_v<tag_looks>);

// Stamps the plain frames from offset at, which holds one, up to offset
// last, as long as they come. Every header is written back, changed or not;
// only the changes tell whether any byte differs. Kept apart, with all it
// needs in local values, so that the stores into the bytes cannot make the
// compiler read its state from memory again at every frame. With the Info
// tag's music CRC to follow, each header's change goes into it. Counting
// the frames and the changed headers, which only the library's report
// asks for, cost the program 5 instructions a CBR frame and 9 a VBR one:
// it counts only where counted.
template <music_way music_way, bool looking, bool counted, class lengths>
plain_run stamp_plain_frames(std::uint8_t* const bytes, std::size_t at, std::size_t last, const header_word kept,
                             const header_word stamped, const lengths run_lengths, checksum_keeper& checksums,
                             const std::int64_t offset, const tag_looks looks) {
  // Which bits changed in any header: each bit either way, from the OR and
  // the AND of the old headers, which take no copy of anything in the loop.
  header_word any_set = 0, all_set = ~header_word{0};
  std::uint32_t frames = 0, changed = 0;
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
  if constexpr (music_way == music_way::by_lengths || music_way == music_way::general) music = checksums.music();
  if constexpr (music_way == music_way::by_lengths) {
    step_length = static_cast<std::size_t>(offset + static_cast<std::int64_t>(at) + 4 - music.at);
    step = checksums.zero_run_table_for(step_length);
    // Frames past this one have byte 3 past the span; the next run takes them.
    last = std::min(last, static_cast<std::size_t>(music.end - 4 - offset));
  }
  header_word before = load_header(bytes + at);
  do {
    if constexpr (looking) {
      if (looks.may_hold_tag(bytes + at, before)) break;  // the full way looks at it
    }
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(bytes) + at + lengths::AHEAD));
#endif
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
    if constexpr (counted) {
      ++frames;
      changed += after != before;
    }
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
    } else if constexpr (music_way == music_way::in_each) {
      checksums.note_header_change_in_each(offset + static_cast<std::int64_t>(at), before ^ after);
    }
    at += length;
    if (at > last) break;
    before = load_header(bytes + at);
  } while ((before & lengths::KEY_BITS) == run_lengths.key);
  // Past the last frame's byte 3; where the run stamped no frame, where it stood.
  if constexpr (music_way == music_way::by_lengths) {
    if (at != first) music.at = offset + static_cast<std::int64_t>(at - length) + 4;
  }
  if constexpr (music_way == music_way::by_lengths || music_way == music_way::general) checksums.set_music(music);
  if constexpr (looking) {
    if (at == first) return {at, at, 0, 0, 0};  // it begins with a frame that may hold a tag
  }
  // A stamped bit changed where some header had the other value.
  return {at, at - length, ((any_set ^ stamped) | (all_set ^ stamped)) & ~kept, frames, changed};
}

template <bool looking, bool counted, class lengths>
plain_run stamp_plain_frames(std::uint8_t* const bytes, std::size_t at, const std::size_t last, const header_word kept,
                             const header_word stamped, const lengths run_lengths, checksum_keeper& checksums,
                             const std::int64_t offset, const tag_looks looks) {
  const std::int64_t change_at = offset + static_cast<std::int64_t>(at) + 3;
  if (change_at >= checksums.music_ends()) {
    return stamp_plain_frames<music_way::none, looking, counted>(bytes, at, last, kept, stamped, run_lengths, checksums,
                                                                 offset, looks);
  }
  if (checksums.several_follow(change_at)) {
    return stamp_plain_frames<music_way::in_each, looking, counted>(bytes, at, last, kept, stamped, run_lengths,
                                                                    checksums, offset, looks);
  }
  const checksum_keeper::music_state music = checksums.music();
  if ((kept & PRIVATE_MASK) != 0 && change_at >= music.at && change_at < music.end) {
    return stamp_plain_frames<music_way::by_lengths, looking, counted>(bytes, at, last, kept, stamped, run_lengths,
                                                                       checksums, offset, looks);
  }
  return stamp_plain_frames<music_way::general, looking, counted>(bytes, at, last, kept, stamped, run_lengths,
                                                                  checksums, offset, looks);
}

// Before the walk's first store: the plain frames from offset at, which
// holds one, whose headers the change leaves as they are, walked without a
// store, so that a change that changes nothing dirties no page. It ends
// before the first frame that the change would write (the full way then
// asks for stores from there), or where stamp_plain_frames would end. A
// change run again with the same flags on a 4-minute stream of
// bench/make_stream: 1.53 million instructions with every frame the full
// way, 0.35 million with this one.
template <bool looking, class lengths>
plain_run unchanged_plain_frames(const std::uint8_t* const bytes, std::size_t at, const std::size_t last,
                                 const header_word kept, const header_word stamped, const lengths run_lengths,
                                 const tag_looks looks) {
  std::uint32_t frames = 0;
  std::size_t length = 0;  // of the last frame taken
  const std::size_t first = at;
  header_word before = load_header(bytes + at);
  do {
    if constexpr (looking) {
      if (looks.may_hold_tag(bytes + at, before)) break;  // the full way looks at it
    }
    if (((before & kept) | stamped) != before) break;
    const std::size_t next_length = run_lengths.of(before);
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(bytes) + at + lengths::AHEAD));
#endif
    if constexpr (lengths::MAY_LACK) {
      if (next_length == 0) break;  // no length: the full way tells
    }
    length = next_length;
    ++frames;
    at += length;
    if (at > last) break;
    before = load_header(bytes + at);
  } while ((before & lengths::KEY_BITS) == run_lengths.key);
  if (at == first) return {at, at, 0, 0, 0};
  return {at, at - length, 0, frames, 0};
}

// Where the frames of a run with key would hold a tag: none unless the walk
// looks for tags (look_last, the last offset at which a look stays inside
// the bytes, not SIZE_MAX) and they are Layer III frames.
inline std::optional<tag_looks> tag_looks_for(header_word key, std::size_t look_last) {
  const header_view h = header_view::of(key);
  if (look_last == SIZE_MAX || h.layer != mpeg_layer::layer3) return std::nullopt;
  header_view mono = h, other = h;
  mono.mode = channel_mode::single_channel;
  other.mode = channel_mode::stereo;
  return tag_looks{4 + layer3_side_info_length(mono), 4 + layer3_side_info_length(other)};
}

template <class lengths>
plain_run stamp_plain_frames(std::uint8_t* const bytes, std::size_t at, const std::size_t last, const header_word kept,
                             const header_word stamped, const lengths run_lengths, checksum_keeper& checksums,
                             const std::int64_t offset, bool counted, std::size_t look_last) {
  if (const std::optional<tag_looks> looks = tag_looks_for(run_lengths.key, look_last)) {
    // Frames past look_last are left to the full way.
    if (at > look_last) return {at, at, 0, 0, 0};
    const std::size_t until = std::min(last, look_last);
    return counted
               ? stamp_plain_frames<true, true>(bytes, at, until, kept, stamped, run_lengths, checksums, offset, *looks)
               : stamp_plain_frames<true, false>(bytes, at, until, kept, stamped, run_lengths, checksums, offset,
                                                 *looks);
  }
  return counted ? stamp_plain_frames<false, true>(bytes, at, last, kept, stamped, run_lengths, checksums, offset, {})
                 : stamp_plain_frames<false, false>(bytes, at, last, kept, stamped, run_lengths, checksums, offset, {});
}

// The same, for the frames before the first store.
template <class lengths>
plain_run unchanged_plain_frames(const std::uint8_t* const bytes, const std::size_t at, const std::size_t last,
                                 const header_word kept, const header_word stamped, const lengths run_lengths,
                                 const std::size_t look_last) {
  if (const std::optional<tag_looks> looks = tag_looks_for(run_lengths.key, look_last)) {
    if (at > look_last) return {at, at, 0, 0, 0};
    return unchanged_plain_frames<true>(bytes, at, std::min(last, look_last), kept, stamped, run_lengths, *looks);
  }
  return unchanged_plain_frames<false>(bytes, at, last, kept, stamped, run_lengths, {});
}

}  // namespace tessik
