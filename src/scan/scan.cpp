// SPDX-License-Identifier: MIT
#include "scan/scan.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "common/file_errors.hpp"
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

// Where the walk stands between two windows. Trivially destructible, as
// everything that the work on one window uses.
struct walk_state {
  scan_findings& out;
  tally& counts;
  std::int64_t data_end = 0;
  header_word first_flags = 0;  // the first frame's flag bits
  bool chain_open = false;
  std::int64_t frame = 0;   // the next header to visit, while the chain is open
  bool music_open = false;  // the music CRC's span is still being read
  std::int64_t music_at = 0;
  std::int64_t music_end = 0;
  std::uint16_t music = 0;  // the CRC of the span up to music_at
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
};
static_assert(std::is_trivially_destructible_v<walk_state> && std::is_trivially_destructible_v<window_view> &&
              std::is_trivially_destructible_v<header_bytes> &&
              std::is_trivially_destructible_v<std::optional<std::uint32_t>>);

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

// Counts the frame of the chain at offset at, whose header is followed by
// after of the bytes at after_header inside the file and the MPEG data.
// Gives the frame's length, negative where it has none.
std::int32_t count_frame(walk_state& s, std::int64_t at, header_word h, const std::uint8_t* after_header,
                         std::int64_t after, bool in_duration) {
  const std::int32_t length = frame_length(h);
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
    // is read apart (check_info_tag), and it alone is left out of the
    // duration.
    const std::int64_t tag_bytes = std::min<std::int64_t>({length, after + 4, INFO_TAG_REACH});
    preview_frame(s, at, h, after_header, crc, bits, length,
                  in_duration && length > 0 ? static_cast<std::size_t>(tag_bytes) : 0);
  }
  if (length < 0) return length;
  if (in_duration) ++s.counts.by_length_index[frame_tables::length_index(h)];
  if (at + length > s.data_end) s.out.last_frame_cut = true;
  return length;
}

// The work on one window, which the view holds from offset start on: every
// frame whose header begins in its block, and the music CRC over what the
// block holds of its span. It allocates nothing, throws nothing, and all
// its objects are trivially destructible. Gives false where the file ends
// before what it held when the scan measured it.
bool scan_window(walk_state& s, const window_view& view, std::int64_t start) noexcept {
  const auto size = static_cast<std::int64_t>(view.size);
  bool whole = true;
  // The music CRC first: it reads the whole block in order, which brings
  // its lines into the cache for the chain's headers, each of whose places
  // comes from the one before. The other way round, the chain waited for
  // memory at every header (LAME VBR hour: 19.4 ms, user time 12.5 ms).
  if (s.music_open) {
    const std::int64_t from = s.music_at - start;
    const std::int64_t to =
        std::min(view.to_end ? size : static_cast<std::int64_t>(view.to_block_end), s.music_end - start);
    if (to > from) {
      s.music = music_crc_update(s.music, view.bytes + from, static_cast<std::size_t>(to - from));
      s.music_at = start + to;
    }
    if (s.music_at >= s.music_end) {
      s.music_open = false;
    } else if (view.to_end && s.music_at >= start + size) {
      whole = false;
    }
  }
  if (s.chain_open) {
    // Headers whose frame unit lies in the view, that begin in the block,
    // and whose four bytes lie inside the data.
    const std::int64_t in_view = view.to_end ? size - 4 : size - static_cast<std::int64_t>(FRAME_UNIT);
    const std::int64_t last =
        std::min({in_view, static_cast<std::int64_t>(view.to_block_end) - 1, s.data_end - 4 - start});
    const std::int64_t reach = std::min(size, s.data_end - start);
    std::int64_t at = s.frame - start;
    while (at <= last) {
      const std::uint8_t* p = view.bytes + at;
#if defined(__GNUC__)
      // Mapped, a page's bytes come from memory as the walk meets them, each
      // header's place from the one before: asked for a few frames ahead,
      // they are there in time. A prefetch never faults.
      __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + 512));
#endif
      const header_word h = load_header(p);
      if (!has_frame_sync(h)) {  // the chain is never searched onward
        s.out.end = chain_end::no_sync;
        s.out.end_offset = start + at;
        s.chain_open = false;
        break;
      }
      const std::int32_t length = count_frame(s, start + at, h, p + 4, reach - at - 4, true);
      if (length < 0) {
        s.out.end = chain_end::no_length;
        s.out.end_offset = start + at;
        s.chain_open = false;
        break;
      }
      at += length;
    }
    if (s.chain_open) {
      s.frame = start + at;
      if (s.frame + 4 > s.data_end) {
        s.out.end = chain_end::data_end;
        s.out.end_offset = s.data_end;
        s.chain_open = false;
      } else if (view.to_end && at > in_view) {
        whole = false;
      }
    }
  }
  return whole;
}

// The first frame's Info tag, from its first size bytes, which lie inside
// the frame, the file and the MPEG data. Gives the music CRC that it
// stores where the span that it covers is to be read.
std::optional<std::uint16_t> check_info_tag(scan_findings& out, walk_state& s, const std::uint8_t* bytes,
                                            std::size_t size, std::int64_t first, std::int32_t length,
                                            std::int64_t file_size) {
  const std::optional<info_tag> tag = find_info_tag(bytes, size);
  // Some encoders write the extension without its CRCs: a tag CRC of 0.
  if (!tag || crc16::stored(bytes + tag->tag_crc_at()) == 0) return std::nullopt;
  out.info_tag = tag_crc_matches(bytes, *tag)           ? tag_check::ok
                 : tag_torn_by_flags(bytes, size, *tag) ? tag_check::torn
                                                        : tag_check::wrong;
  // The music CRC covers what follows the tag's frame up to the music
  // length, which counts from the frame's first byte.
  const std::int64_t begin = first + length, end = first + tag->music_length;
  // A change keeps the tag in step where its tag CRC matched or was torn;
  // its tag CRC covers the first frame's bytes up to it, the header too.
  s.tag_kept = out.info_tag != tag_check::wrong;
  s.tag_span_begin = first;
  s.tag_span_end = std::max(begin, end);
  out.music_crc = music_check::wrong;
  if (end < begin || end > file_size) return std::nullopt;
  s.music_open = true;
  s.music_at = begin;
  s.music_end = end;
  s.music = 0;
  return crc16::stored(bytes + tag->music_crc_at());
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

[[noreturn]] void shrank() { throw failure{failure_kind::file_failed, file_errors::FILE_SHRANK, {}}; }

scan_findings scan_stream(file_stream& stream, const findings& found, const scan_options& options) {
  scan_findings out;
  out.found = found;
  const data_extent data = measure_frame_data(stream);
  const std::int64_t first = data.first_frame;
  out.data_end = std::max(first, std::min(first + data.data_length, data.file_size));
  tally counts;
  walk_state s{.out = out, .counts = counts, .data_end = out.data_end};

  // Through mapped pages where the program asks it: from the first frame
  // to the file's end, which holds the music CRC's span too.
  if (options.faults && data.file_size > first) {
    int error = 0;
    if (stream.map_data(first, data.file_size, map_use::reading, *options.faults, error)) throw_if_error(error);
  }

  // The first frame: always counted, its header as it stands in the file
  // under the lock, its Info tag read here, from a copy of its first bytes.
  window_view view{};
  throw_if_error(stream.view_at(first, INFO_TAG_REACH, view));
  if (view.size < 4) shrank();
  std::uint8_t bytes[INFO_TAG_REACH];
  std::size_t size = std::min(view.size, INFO_TAG_REACH);
  auto copy = [&]() noexcept { std::memcpy(bytes, view.bytes, size); };
  throw_if_error(stream.guarded(copy));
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
  std::optional<std::uint16_t> stored_music;
  if (length >= 0) {
    size = static_cast<std::size_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(out.data_end - first, length), 4,
                                                             static_cast<std::int64_t>(size)));
    tag_frame = holds_xing_tag(bytes, size);
    stored_music = check_info_tag(out, s, bytes, size, first, length, data.file_size);
  }
  count_frame(s, first, h, bytes + 4, static_cast<std::int64_t>(size) - 4, !tag_frame);
  if (length < 0) {
    out.end = chain_end::no_length;
    out.end_offset = first;
  } else if (first + length + 4 > out.data_end) {
    out.end = chain_end::data_end;
    out.end_offset = out.data_end;
  } else {
    s.chain_open = true;
    s.frame = first + length;
  }

  const std::int64_t total = std::max(out.data_end, s.music_open ? s.music_end : 0) - first;
  const auto progress = [&](std::int64_t at) {
    if (options.progress) {
      options.progress(static_cast<std::uint64_t>(std::clamp<std::int64_t>(at - first, 0, total)),
                       static_cast<std::uint64_t>(total));
    }
  };
  while (s.chain_open || s.music_open) {
    const std::int64_t at = s.chain_open && s.music_open ? std::min(s.frame, s.music_at)
                            : s.chain_open               ? s.frame
                                                         : s.music_at;
    progress(at);
    if (options.stop()) throw failure{failure_kind::interrupted, 0, {}};
    throw_if_error(stream.view_at(at, FRAME_UNIT, view));
    bool whole = true;
    auto work = [&]() noexcept { whole = scan_window(s, view, at); };
    throw_if_error(stream.guarded(work));
    if (!whole) shrank();
  }
  progress(first + total);
  if (stored_music && s.music == *stored_music) out.music_crc = music_check::ok;
  sum_up(out, counts);
  if (s.preview) {
    walk_counts& c = out.change;
    c.frames = out.frames;
    c.chain = out.end;
    // As the change gives it: the data's end as the container claims it,
    // where that lies past the file's.
    c.end_offset = out.end == chain_end::data_end ? first + data.data_length : out.end_offset;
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
  if (run.failed) return *run.failed;
  try {
    file_stream stream(std::move(run.file.file), UPDATE_BLOCK);
    scan_findings out = scan_stream(stream, run.found, options);
    // Nothing was written: a failing close loses nothing that was read.
    stream.close();
    return out;
  } catch (const failure& f) {
    return failure{f.kind, f.system_error, file_name};
  }
}

}  // namespace tessik
