// SPDX-License-Identifier: MIT
#include "scan/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "io/file_stream.hpp"
#include "mpeg/crc16.hpp"
#include "mpeg/crc16_arc.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/header_view.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/protected_bits.hpp"
#include "mpeg/torn_checksums.hpp"
#include "run/file_run.hpp"

namespace tessik {
namespace {

static_assert(FRAME_UNIT <= WINDOW_SLACK && INFO_TAG_REACH <= WINDOW_SLACK);

// The one place where the music CRC takes in the bytes it covers.
std::uint16_t music_crc_update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t size) {
  return crc16::arc_span(crc, bytes, size);
}

// Counts by the header bits that they depend on, summed into the findings
// once the walk is over: a frame costs two increments.
struct tally {
  std::array<std::uint64_t, 32> by_flag_code{};
  // Frames with a length, but a first frame that holds the Xing/Info tag.
  std::array<std::uint64_t, frame_tables::LENGTH_INDEXES> by_length_index{};
};

// A music CRC being read: the first frame's tag's, or a join's. Its span
// runs from begin to end; crc is that of the part of it read so far.
struct music_span {
  std::int64_t begin;
  std::int64_t end;
  std::uint16_t crc;
  std::uint16_t stored;
  bool join;
};

// Music CRCs whose spans are read at once: parts joined one after another
// have spans that follow each other, so two at most, unless a crafted file
// makes them overlap. A join met while all are in use is checked by its
// tag CRC alone.
constexpr std::size_t MOST_SPANS = 16;

// Where the walk stands between two windows. Trivially destructible, as
// everything that the work on one window uses.
struct walk_state {
  scan_findings& out;
  tally& counts;
  std::int64_t data_end = 0;
  std::int64_t file_size = 0;
  header_word first_flags = 0;  // the first frame's flag bits
  bool chain_open = false;
  std::int64_t frame = 0;        // the next header to visit, while the chain is open
  bool music_open = false;       // some music CRC's span is still being read
  std::int64_t music_at = 0;     // every open span is read up to here, or begins past it
  std::int64_t music_reach = 0;  // the furthest end of a span met so far
  std::size_t spans = 0;
  std::array<music_span, MOST_SPANS> span{};
  // A change previewed: the bits each frame keeps and those it is given,
  // and whether a byte that the first frame's Info tag covers would change.
  bool preview = false;
  header_word kept = 0;
  header_word stamped = 0;
  bool tag_kept = false;
  std::int64_t tag_span_begin = 0;
  std::int64_t tag_span_end = 0;
  bool tag_covers_a_change = false;
  // The kept tags of the later parts of a joined file whose spans the walk
  // is in, as many as a change keeps in step: each from its frame's first
  // byte to the end of its frame or of its music CRC's span.
  struct later_tag {
    std::int64_t end;
    bool changes;
  };
  static constexpr std::size_t MOST_LATER_TAGS = 64;
  std::array<later_tag, MOST_LATER_TAGS> open_tags{};
  std::size_t open_count = 0;
  std::size_t later_tags_seen = 0;
  std::uint64_t later_tags_changed = 0;
  // The version, layer, protection and sampling rate of the last frame
  // without a CRC word: frames that share them take the short way.
  header_word plain_key = ~header_word{0};  // none until such a frame is met
};
static_assert(std::is_trivially_destructible_v<walk_state> && std::is_trivially_destructible_v<window_view> &&
              std::is_trivially_destructible_v<header_bytes> &&
              std::is_trivially_destructible_v<std::optional<std::uint32_t>>);

// A span read to its end: the first frame's music CRC, or a join that is wrong.
void music_read(walk_state& s, const music_span& m) {
  if (m.join) {
    s.out.joins_wrong += m.crc != m.stored;
  } else {
    s.out.music_crc = m.crc == m.stored ? music_check::ok : music_check::wrong;
  }
}

// Starts reading the span from begin to end of a tag that stores the music
// CRC stored, met in the view that holds the file from offset start on. The
// view holds what this window has read of spans already open, from begin on.
void open_music_span(walk_state& s, const window_view& view, std::int64_t start, std::int64_t begin, std::int64_t end,
                     std::uint16_t stored, bool join) {
  music_span m{begin, end, 0, stored, join};
  if (!s.music_open) {
    s.music_at = begin;  // read from the next window on
  } else if (begin < s.music_at) {
    const std::int64_t to = std::min(end, s.music_at);
    m.crc = music_crc_update(0, view.bytes + (begin - start), static_cast<std::size_t>(to - begin));
  }
  if (end <= std::max(begin, s.music_open ? s.music_at : begin)) {
    music_read(s, m);
    return;
  }
  if (s.spans == MOST_SPANS) return;
  s.span[s.spans++] = m;
  s.music_open = true;
  s.music_reach = std::max(s.music_reach, end);
}

// The music CRCs over the block of the view, which holds the file from
// offset start on, or over the view where it reaches the file's end (to,
// from start). Spans overlap only in crafted files: the bytes that several
// take in are read once, and each one's register is advanced over them.
void read_music(walk_state& s, const window_view& view, std::int64_t start, std::int64_t to) {
  std::int64_t at = s.music_at - start;
  while (at < to && s.spans > 0) {
    std::int64_t next = to;
    std::size_t reading = 0, one = 0;
    for (std::size_t i = 0; i < s.spans; ++i) {
      const music_span& m = s.span[i];
      if (m.begin - start > at) {
        next = std::min(next, m.begin - start);
      } else {
        next = std::min(next, m.end - start);
        ++reading;
        one = i;
      }
    }
    const auto size = static_cast<std::size_t>(next - at);
    if (reading == 1) {
      s.span[one].crc = music_crc_update(s.span[one].crc, view.bytes + at, size);
    } else if (reading > 1) {
      const std::uint16_t bytes_crc = music_crc_update(0, view.bytes + at, size);
      const std::uint16_t zeros = crc16::arc_zero_bytes(size);
      for (std::size_t i = 0; i < s.spans; ++i) {
        music_span& m = s.span[i];
        if (m.begin - start <= at) m.crc = crc16::arc_advance_with(m.crc, zeros) ^ bytes_crc;
      }
    }
    at = next;
    // Spans read to their end leave; the others keep their order.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < s.spans; ++i) {
      if (s.span[i].end - start <= at) {
        music_read(s, s.span[i]);
      } else {
        s.span[kept++] = s.span[i];
      }
    }
    s.spans = kept;
  }
  s.music_at = start + at;
  if (s.spans == 0) s.music_open = false;
}

enum class crc_state { unchecked, ok, torn, wrong };

// A protected frame's CRC word against what it covers, available bytes of
// which follow the header inside the frame, the file and the MPEG data.
// bits is set to the protected bits, where they are known.
crc_state check_frame_crc(scan_findings& out, header_word h, const std::uint8_t* after_header, std::size_t available,
                          std::uint32_t& protected_bits) {
  ++out.crc_frames;
  const std::optional<std::uint32_t> bits =
      available < 2 ? std::nullopt : crc_protected_bits(header_view::of(h), after_header + 2, available - 2);
  if (!bits) {
    ++out.crc_unchecked;
    return crc_state::unchecked;
  }
  protected_bits = *bits;
  const header_bytes b = header_word_to_bytes(h);
  const std::uint16_t right = crc16::mpeg_frame_crc(b[2], b[3], after_header + 2, *bits);
  const std::uint16_t stored = crc16::stored(after_header);
  if (right == stored) {
    ++out.crc_ok;
    return crc_state::ok;
  }
  if (any_torn_change(
          crc16::x_power_mod(16u + *bits),
          [error = right ^ stored](std::uint16_t, std::uint16_t word_change) { return word_change == error; })) {
    ++out.crc_torn;
    return crc_state::torn;
  }
  ++out.crc_wrong;
  return crc_state::wrong;
}

// What the change previewed would do to the frame at offset at, as the
// checksum keeper does it: a CRC word that is right or wrong moves with
// the header, a torn one becomes the right one for the new header, one
// whose reach is unknown stays.
void preview_frame(walk_state& s, std::int64_t at, header_word h, const std::uint8_t* after_header, crc_state crc,
                   std::uint32_t bits, std::int32_t length, std::size_t tag_bytes) {
  walk_counts& c = s.out.change;
  // The later tags whose spans end before this frame are done.
  std::size_t still_open = 0;
  for (std::size_t k = 0; k < s.open_count; ++k) {
    if (s.open_tags[k].end <= at) {
      s.later_tags_changed += s.open_tags[k].changes;
    } else {
      s.open_tags[still_open++] = s.open_tags[k];
    }
  }
  s.open_count = still_open;
  // A later frame that opens a part with its own tag, kept as a change
  // keeps it: its tag CRC matched, or was torn by a flag change.
  const std::uint8_t* const frame = after_header - 4;
  if (tag_bytes > 0 && s.later_tags_seen < walk_state::MOST_LATER_TAGS && holds_xing_tag(frame, tag_bytes)) {
    ++s.later_tags_seen;
    const std::optional<info_tag> tag = find_info_tag(frame, tag_bytes);
    const bool matches = tag && tag_crc_matches(frame, *tag);
    if (tag && (matches || tag_torn_by_flags(frame, tag_bytes, *tag))) {
      s.open_tags[s.open_count++] = {std::max(at + length, at + static_cast<std::int64_t>(tag->music_length)),
                                     !matches};
    }
  }
  const header_word after = (h & s.kept) | s.stamped;
  const bool header_changes = after != h;
  bool crc_changes = false;
  if (crc == crc_state::torn) {
    const header_bytes b = header_word_to_bytes(after);
    crc_changes = crc16::mpeg_frame_crc(b[2], b[3], after_header + 2, bits) != crc16::stored(after_header);
    c.crcs_set_right += crc_changes;
  } else if (crc != crc_state::unchecked) {
    crc_changes = header_changes;
  }
  c.headers_changed += header_changes;
  c.crc_words_changed += crc_changes;
  // The header's flag bytes, then the CRC word.
  if (!header_changes && !crc_changes) return;
  if (at + (crc_changes ? 6 : 4) > s.tag_span_begin && at + 2 < s.tag_span_end) s.tag_covers_a_change = true;
  for (std::size_t k = 0; k < s.open_count; ++k) s.open_tags[k].changes = true;
}

// Counts the frame of the chain at offset at, of the given length (negative
// where it has none), whose header is followed by after of the bytes at
// after_header inside the file and the MPEG data. Inlined into the walk:
// as a call, with the look for a join's tag beside it, the 1-hour stream
// of bench/make_stream took 17.6 million instructions, inlined 12.3.
[[gnu::always_inline]] inline void count_frame(walk_state& s, std::int64_t at, header_word h, std::int32_t length,
                                               const std::uint8_t* after_header, std::int64_t after, bool in_duration) {
  ++s.out.frames;
  ++s.counts.by_flag_code[static_cast<std::size_t>(flag_code(h))];
  if ((h & ALL_FLAG_MASKS) != s.first_flags && s.out.first_differing < 0) s.out.first_differing = at;
  crc_state crc = crc_state::unchecked;
  std::uint32_t bits = 0;
  if (has_crc(h)) {
    // Without a length the frame's bounds are unknown, and so is its CRC's reach.
    const std::int64_t in_frame = length < 0 ? 0 : std::min<std::int64_t>(after, length - 4);
    crc = check_frame_crc(s.out, h, after_header, static_cast<std::size_t>(in_frame), bits);
  }
  if (s.preview) {
    // Where a later frame may hold a tag: its first bytes inside the frame
    // and the data, which the window's slack holds. The first frame's tag
    // is read apart (check_info_tag).
    const std::int64_t tag_bytes = std::min<std::int64_t>({length, after + 4, INFO_TAG_REACH});
    const bool later = at != s.out.found.first_frame;
    preview_frame(s, at, h, after_header, crc, bits, length,
                  later && length > 0 ? static_cast<std::size_t>(tag_bytes) : 0);
  }
  if (length < 0) return;
  if (in_duration) ++s.counts.by_length_index[frame_tables::length_index(h)];
  if (at + length > s.data_end) s.out.last_frame_cut = true;
}

// Whether a frame may hold "Xing" or "Info" where the tag stands, past the
// side information of a Layer III frame: a look at 4 bytes, made at every
// frame, before the full look of holds_xing_tag. The id, both ways, under
// the bits in which "Xing" and "Info" differ: OR-ed with them, either gives
// the same word, random bytes seldom.
// Where the tag stands, by the header's version bits and channel mode bits
// (4 bytes of header, then the side information), in Layer III frames.
constexpr std::array<std::uint8_t, 16> XING_TAG_AT = [] {
  std::array<std::uint8_t, 16> at{};
  for (std::uint32_t version = 0; version < 4; ++version) {
    for (std::uint32_t mode = 0; mode < 4; ++mode) {
      at[version << 2 | mode] =
          static_cast<std::uint8_t>(4 + layer3_side_info_length(header_view::of(
                                            version << fields::VERSION.shift | mode << fields::CHANNEL_MODE.shift |
                                            header_word{1} << fields::LAYER.shift)));
    }
  }
  return at;
}();

inline bool xing_id_at(const std::uint8_t* p) {
  constexpr std::uint32_t ID_BITS = 0x08080711u;  // as loaded from the bytes, the first byte low
  constexpr std::uint32_t ID = 0x6F6E6F59u;
  std::uint32_t id;
  std::memcpy(&id, p, sizeof id);
  return (id | ID_BITS) == ID;
}

bool may_hold_xing_tag(const std::uint8_t* frame, header_word h, std::int64_t size) {
  constexpr header_word LAYER_III = header_word{1} << fields::LAYER.shift;
  if ((h & fields::LAYER.mask()) != LAYER_III) return false;
  const std::int64_t at = XING_TAG_AT[fields::VERSION.of(h) << 2 | fields::CHANNEL_MODE.of(h)];
  return at + 8 <= size && xing_id_at(frame + at);
}

// A later frame of the chain at offset at, of the given length, that holds a
// Xing or Info tag in its first size bytes (none past the frame, the file
// or the MPEG data): a join. Its tag CRC is checked here; its music CRC
// over its span as the walk reads on.
void check_join(walk_state& s, const window_view& view, std::int64_t start, std::int64_t at, std::int32_t length,
                std::size_t size) {
  ++s.out.joins;
  const std::uint8_t* bytes = view.bytes + (at - start);
  const std::optional<info_tag> tag = find_info_tag(bytes, size);
  if (!tag || crc16::stored(bytes + tag->tag_crc_at()) == 0) return;
  const std::int64_t begin = at + length, end = at + tag->music_length;
  if (!tag_crc_matches(bytes, *tag) || end < begin || end > s.file_size) {
    ++s.out.joins_wrong;
    return;
  }
  open_music_span(s, view, start, begin, end, crc16::stored(bytes + tag->music_crc_at()), true);
}

// The bits that a run of plain frames shares: frame sync, version, layer,
// no CRC word, sampling rate.
constexpr header_word PLAIN_KEY_BITS =
    SYNC_MASK | fields::VERSION.mask() | fields::LAYER.mask() | fields::NO_CRC.mask() | fields::SAMPLING_RATE.mask();

// flag_code by shifts alone.
constexpr std::size_t flag_index(header_word h) { return ((h >> 12) & 0x10) | ((h >> 24) & 0x0F); }
static_assert([] {
  for (header_word flags = 0; flags < 32; ++flags) {
    const header_word h = (flags & 16 ? PRIVATE_MASK : 0) | (flags & 8 ? COPYRIGHT_MASK : 0) |
                          (flags & 4 ? ORIGINAL_MASK : 0) | (flags & 3) << fields::EMPHASIS.shift;
    if (flag_index(h) != static_cast<std::size_t>(flag_code(h)) || flag_index(h | ~ALL_FLAG_MASKS) != flags) {
      return false;
    }
  }
  return true;
}());

// The short way of the chain: frames without a CRC word that share the run's
// key, that have a length and end inside the data, from offset at of the
// view up to last, counted as count_frame counts them. It stops before any
// other frame, before one that may hold a later part's tag, and before the
// first frame whose flags differ from the first frame's while none has
// yet: count_frame takes those. Gives where it stopped. The walk's state lives in local values, where count_frame's
// stores through the findings make the compiler load it again at every
// frame: a scan of the 1-hour stream of bench/make_stream went from 91 to
// 40 instructions a frame in all (callgrind).
std::int64_t plain_scan_run(walk_state& s, const std::uint8_t* bytes, std::int64_t at, const std::int64_t last,
                            const std::int64_t start, const std::int64_t reach) {
  const header_word key = s.plain_key;
  const header_word first_flags = s.first_flags;
  const bool seeking = s.out.first_differing < 0;
  const std::int64_t data_end = s.data_end - start;
  std::uint64_t* const by_flag = s.counts.by_flag_code.data();
  std::uint64_t* const by_length = s.counts.by_length_index.data();
  std::uint64_t frames = 0;
  // Where a later part's tag would stand in the run's frames: the key fixes
  // the version and the layer, the channel mode picks one of two places.
  // Worked out once for the run, the look costs a few instructions a
  // frame where may_hold_xing_tag cost some 20.
  constexpr header_word LAYER_III = header_word{1} << fields::LAYER.shift;
  const bool layer3 = (key & fields::LAYER.mask()) == LAYER_III;
  const std::int64_t tag_at_stereo = XING_TAG_AT[fields::VERSION.of(key) << 2];
  const std::int64_t tag_at_mono = XING_TAG_AT[fields::VERSION.of(key) << 2 | 3];
  while (at <= last) {
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(bytes) + at + PREFETCH_AHEAD));
#endif
    const header_word h = load_header(bytes + at);
    if ((h & PLAIN_KEY_BITS) != key || (seeking && (h & ALL_FLAG_MASKS) != first_flags)) break;
    const std::uint32_t index = frame_tables::length_index(h);
    const std::int32_t length = frame_tables::LENGTHS[index];
    if (length <= 0 || at + length > data_end) break;
    if (layer3) {
      const std::int64_t tag_at = fields::CHANNEL_MODE.of(h) == 3 ? tag_at_mono : tag_at_stereo;
      if (tag_at + 8 <= length && at + tag_at + 8 <= reach && xing_id_at(bytes + at + tag_at)) break;
    }
    ++by_flag[flag_index(h)];
    ++by_length[index];
    ++frames;
    at += length;
  }
  s.out.frames += frames;
  return at;
}

// The work on one window, which the view holds from offset start on: every
// frame whose header begins in its block, and the music CRC over what the
// block holds of its span. It allocates nothing, throws nothing, and all
// its objects are trivially destructible. Gives false where the file ends
// before what it held when the scan measured it.
bool scan_window(walk_state& s, const window_view& view, std::int64_t start) noexcept {
  const auto size = static_cast<std::int64_t>(view.size);
  const std::int64_t block = view.to_end ? size : static_cast<std::int64_t>(view.to_block_end);
  // Headers whose frame unit lies in the view, that begin in the block,
  // and whose four bytes lie inside the data.
  const std::int64_t in_view = view.to_end ? size - 4 : size - static_cast<std::int64_t>(FRAME_UNIT);
  const std::int64_t last =
      std::min({in_view, static_cast<std::int64_t>(view.to_block_end) - 1, s.data_end - 4 - start});
  const std::int64_t reach = std::min(size, s.data_end - start);
  std::int64_t at = s.frame - start;
  // A piece of the block at a time, the music CRCs first: they read the
  // piece in order, which brings its lines into the cache for the chain's
  // headers, each of whose places comes from the one before, while they
  // are still there. The other way round, the chain waited for memory at
  // every header (LAME VBR hour: 19.4 ms, user time 12.5 ms). A window may
  // be more than the processor's cache holds: in windows of 2 MiB the same
  // hour read back by readahead took 50.7 ms with each in one piece, 47.1
  // ms in pieces of 64 KiB and 45.2 ms in these.
  constexpr std::int64_t PIECE = 256 * 1024;
  for (std::int64_t piece = 0; piece < block; piece += PIECE) {
    const std::int64_t piece_end = std::min(block, piece + PIECE);
    if (s.music_open) read_music(s, view, start, std::min(piece_end, s.music_reach - start));
    const std::int64_t until = std::min(last, piece_end - 1);
    while (s.chain_open && at <= until) {
      // A preview counts every frame as the change's walk would.
      if (!s.preview) at = plain_scan_run(s, view.bytes, at, until, start, reach);
      if (at > until) break;
      const std::uint8_t* p = view.bytes + at;
      const header_word h = load_header(p);
      if (!has_frame_sync(h)) {  // the chain is never searched onward
        s.out.end = {end_kind::no_sync, start + at};
        s.chain_open = false;
        break;
      }
      const std::int32_t length = frame_length(h);
      // A later part's tag, in the frame's bytes that lie in the data.
      const std::int64_t in_frame = std::min<std::int64_t>(reach - at, length);
      const bool tag = length > 0 && may_hold_xing_tag(p, h, in_frame) &&
                       holds_xing_tag(p, static_cast<std::size_t>(std::min<std::int64_t>(in_frame, INFO_TAG_REACH)));
      count_frame(s, start + at, h, length, p + 4, reach - at - 4, !tag);
      if (tag) {
        check_join(s, view, start, start + at, length,
                   static_cast<std::size_t>(std::min<std::int64_t>(in_frame, INFO_TAG_REACH)));
      }
      if (length < 0) {
        s.out.end = {end_kind::no_length, start + at};
        s.chain_open = false;
        break;
      }
      if (!has_crc(h) && length > 0 && !tag) s.plain_key = h & PLAIN_KEY_BITS;
      at += length;
    }
    if (!s.chain_open && !s.music_open) break;
  }
  bool whole = true;
  if (s.music_open && view.to_end && s.music_at >= start + size) whole = false;
  if (s.chain_open) {
    s.frame = start + at;
    if (s.frame + 4 > s.data_end) {
      s.out.end = {end_kind::data_end, s.data_end};
      s.chain_open = false;
    } else if (view.to_end && at > in_view) {
      whole = false;
    }
  }
  return whole;
}

// The first frame's Info tag, from its first size bytes, which lie inside
// the frame, the file and the MPEG data (a copy of the view's, which holds
// the file from offset first on). Opens the span of its music CRC.
void check_info_tag(walk_state& s, const window_view& view, const std::uint8_t* bytes, std::size_t size,
                    std::int64_t first, std::int32_t length) {
  const std::optional<info_tag> tag = find_info_tag(bytes, size);
  // Some encoders write the extension without its CRCs: a tag CRC of 0.
  if (!tag || crc16::stored(bytes + tag->tag_crc_at()) == 0) return;
  s.out.info_tag = tag_crc_matches(bytes, *tag)           ? tag_check::ok
                   : tag_torn_by_flags(bytes, size, *tag) ? tag_check::torn
                                                          : tag_check::wrong;
  // The music CRC covers what follows the tag's frame up to the music
  // length, which counts from the frame's first byte.
  const std::int64_t begin = first + length, end = first + tag->music_length;
  // A change keeps the tag in step where its tag CRC matched or was torn;
  // its tag CRC covers the first frame's bytes up to it, the header too.
  s.tag_kept = s.out.info_tag != tag_check::wrong;
  s.tag_span_begin = first;
  s.tag_span_end = std::max(begin, end);
  s.out.music_crc = music_check::wrong;
  if (end < begin || end > s.file_size) return;
  open_music_span(s, view, first, begin, end, crc16::stored(bytes + tag->music_crc_at()), false);
}

void sum_up(scan_findings& out, const tally& counts) {
  for (std::size_t code = 0; code < counts.by_flag_code.size(); ++code) {
    const std::uint64_t n = counts.by_flag_code[code];
    // The flag code is 16 x private + 8 x copyright + 4 x original + emphasis.
    out.private_bit[code / 16] += n;
    out.copyright[code / 8 % 2] += n;
    out.original[code / 4 % 2] += n;
    out.emphasis[code % 4] += n;
  }
  for (std::uint32_t i = 0; i < frame_tables::LENGTH_INDEXES; ++i) {
    const std::uint64_t n = counts.by_length_index[i];
    if (n == 0) continue;
    const header_view h = header_view::of(frame_tables::header_of_length_index(i));
    const std::uint64_t samples = n * static_cast<std::uint64_t>(samples_per_frame(h));
    out.samples += samples;
    out.seconds += static_cast<double>(samples) / sampling_rate(h);
    const int kbps = bitrate(h);
    out.bitrate_min = out.bitrate_min == 0 ? kbps : std::min(out.bitrate_min, kbps);
    out.bitrate_max = std::max(out.bitrate_max, kbps);
  }
}

[[noreturn]] void shrank() { fail({failure_kind::cut, 0}); }

scan_findings scan_stream(file_stream& stream, const findings& found, const scan_options& options) {
  scan_findings out;
  out.found = found;
  const data_extent data = measure_frame_data(stream);
  const std::int64_t first = data.first_frame;
  out.data_end = std::max(first, std::min(first + data.data_length, data.file_size));
  tally counts;
  walk_state s{.out = out, .counts = counts, .data_end = out.data_end, .file_size = data.file_size};

  // Through mapped pages where the program asks it: from the first frame
  // to the file's end, which holds the music CRC's span too.
  if (options.faults && data.file_size > first) {
    throw_if(stream.map_data(first, data.file_size, map_use::reading, *options.faults));
  }

  // The first frame: always counted, its header as it stands in the file
  // under the lock, its Info tag read here, from a copy of its first bytes.
  window_view view{};
  throw_if(stream.view_at(first, INFO_TAG_REACH, view));
  if (view.size < 4) shrank();
  std::uint8_t bytes[INFO_TAG_REACH];
  std::size_t size = std::min(view.size, INFO_TAG_REACH);
  auto copy = [&]() noexcept { std::memcpy(bytes, view.bytes, size); };
  throw_if(stream.guarded(copy));
  const header_word h = load_header(bytes);
  const std::int32_t length = frame_length(h);
  s.first_flags = h & ALL_FLAG_MASKS;
  if (options.preview) {
    // Only the given fields are stamped, from the first frame's header as
    // the change edits it.
    s.preview = true;
    s.stamped = stamped_bits(*options.preview);
    s.kept = ~s.stamped;
    out.edited = edited_header(h, *options.preview);
    s.stamped &= out.edited;
  }
  bool tag_frame = false;
  if (length >= 0) {
    size = static_cast<std::size_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(out.data_end - first, length), 4,
                                                             static_cast<std::int64_t>(size)));
    tag_frame = holds_xing_tag(bytes, size);
    check_info_tag(s, view, bytes, size, first, length);
  }
  count_frame(s, first, h, length, bytes + 4, static_cast<std::int64_t>(size) - 4, !tag_frame);
  if (length < 0) {
    out.end = {end_kind::no_length, first};
  } else if (first + length + 4 > out.data_end) {
    out.end = {end_kind::data_end, out.data_end};
  } else {
    s.chain_open = true;
    s.frame = first + length;
  }

  // All that the scan walks; a join's span that reaches past the data makes it more.
  const auto total = [&] { return std::max(out.data_end, s.music_reach) - first; };
  const auto progress = [&](std::int64_t at) {
    if (options.progress) {
      const std::int64_t all = total();
      options.progress(static_cast<std::uint64_t>(std::clamp<std::int64_t>(at - first, 0, all)),
                       static_cast<std::uint64_t>(all));
    }
  };
  while (s.chain_open || s.music_open) {
    const std::int64_t at = s.chain_open && s.music_open ? std::min(s.frame, s.music_at)
                            : s.chain_open               ? s.frame
                                                         : s.music_at;
    progress(at);
    if (options.stop()) {
      out.end = {end_kind::stopped, at};
      break;
    }
    throw_if(stream.view_at(at, FRAME_UNIT, view));
    bool whole = true;
    auto work = [&]() noexcept { whole = scan_window(s, view, at); };
    throw_if(stream.guarded(work));
    if (!whole) shrank();
  }
  if (out.end.kind == end_kind::stopped) return out;
  progress(first + total());
  sum_up(out, counts);
  if (s.preview) {
    walk_counts& c = out.change;
    c.frames = out.frames;
    // As the change gives it: the data's end as the container claims it,
    // where that lies past the file's.
    out.change_end = out.end;
    if (out.end.kind == end_kind::data_end) out.change_end.at = first + data.data_length;
    // A torn tag CRC is set right whatever else changes.
    c.tags_changed = s.tag_kept && (s.tag_covers_a_change || out.info_tag == tag_check::torn);
    for (std::size_t k = 0; k < s.open_count; ++k) c.tags_changed += s.open_tags[k].changes;
    c.tags_changed += s.later_tags_changed;
  }
  return out;
}

}  // namespace

result<scan_findings> scan_file(const char* file_name, file_system& fs, const scan_options& options) {
  first_frame_run run = run_to_first_frame(file_name, false, fs, {options.waiting, options.stop, options.wait});
  if (run.failed) return run.failed;
  file_stream stream(std::move(run.file.file), UPDATE_BLOCK);
  try {
    scan_findings out = scan_stream(stream, run.found, options);
    // Nothing was written: a failing close loses nothing that was read.
    stream.close();
    return out;
  } catch (const failure& f) {
    // The container's refusals come from the measure of the data, as in
    // show mode; the file's own failures end the walk.
    if (!is_file_failure(f.kind)) return f;
    scan_findings out;
    out.found = run.found;
    out.end = {end_kind::failed, -1, f};
    return out;
  }
}

}  // namespace tessik
