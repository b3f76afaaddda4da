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
  // The version, layer, protection and sampling rate of the last frame
  // without a CRC word: frames that share them take the short way.
  header_word plain_key = ~header_word{0};  // none until such a frame is met
};
static_assert(std::is_trivially_destructible_v<walk_state> && std::is_trivially_destructible_v<window_view> &&
              std::is_trivially_destructible_v<header_bytes> &&
              std::is_trivially_destructible_v<std::optional<std::uint32_t>>);

// A protected frame's CRC word against what it covers, available bytes of
// which follow the header inside the frame, the file and the MPEG data.
void check_frame_crc(scan_findings& out, header_word h, const std::uint8_t* after_header, std::size_t available) {
  ++out.crc_frames;
  const std::optional<std::uint32_t> bits =
      available < 2 ? std::nullopt : crc_protected_bits(header_view::of(h), after_header + 2, available - 2);
  if (!bits) {
    ++out.crc_unchecked;
    return;
  }
  const header_bytes b = header_word_to_bytes(h);
  const std::uint16_t right = crc16::mpeg_frame_crc(b[2], b[3], after_header + 2, *bits);
  const std::uint16_t stored = crc16::stored(after_header);
  if (right == stored) {
    ++out.crc_ok;
  } else if (any_torn_change(
                 crc16::x_power_mod(16u + *bits),
                 [error = right ^ stored](std::uint16_t, std::uint16_t word_change) { return word_change == error; })) {
    ++out.crc_torn;
  } else {
    ++out.crc_wrong;
  }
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
  if (has_crc(h)) {
    // Without a length the frame's bounds are unknown, and so is its CRC's reach.
    const std::int64_t in_frame = length < 0 ? 0 : std::min<std::int64_t>(after, length - 4);
    check_frame_crc(s.out, h, after_header, static_cast<std::size_t>(in_frame));
  }
  if (length < 0) return length;
  if (in_duration) ++s.counts.by_length_index[frame_tables::length_index(h)];
  if (at + length > s.data_end) s.out.last_frame_cut = true;
  return length;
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
// other frame, and before the first frame whose flags differ from the
// first frame's while none has yet: count_frame takes those. Gives where it
// stopped. The walk's state lives in local values, where count_frame's
// stores through the findings make the compiler load it again at every
// frame: a scan of the 1-hour stream of bench/make_stream went from 91 to
// 40 instructions a frame in all (callgrind).
std::int64_t plain_scan_run(walk_state& s, const std::uint8_t* bytes, std::int64_t at, const std::int64_t last,
                            const std::int64_t start) {
  const header_word key = s.plain_key;
  const header_word first_flags = s.first_flags;
  const bool seeking = s.out.first_differing < 0;
  const std::int64_t data_end = s.data_end - start;
  std::uint64_t* const by_flag = s.counts.by_flag_code.data();
  std::uint64_t* const by_length = s.counts.by_length_index.data();
  std::uint64_t frames = 0;
  while (at <= last) {
#if defined(__GNUC__)
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(bytes) + at + PREFETCH_AHEAD));
#endif
    const header_word h = load_header(bytes + at);
    if ((h & PLAIN_KEY_BITS) != key || (seeking && (h & ALL_FLAG_MASKS) != first_flags)) break;
    const std::uint32_t index = frame_tables::length_index(h);
    const std::int32_t length = frame_tables::LENGTHS[index];
    if (length <= 0 || at + length > data_end) break;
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
  // A piece of the block at a time, the music CRC first: it reads the piece
  // in order, which brings its lines into the cache for the chain's
  // headers, each of whose places comes from the one before, while they
  // are still there. The other way round, the chain waited for memory at
  // every header (LAME VBR hour: 19.4 ms, user time 12.5 ms). A window may
  // be more than the processor's cache holds: in windows of 2 MiB the same
  // hour read back by readahead took 50.7 ms with each in one piece, 47.1
  // ms in pieces of 64 KiB and 45.2 ms in these.
  constexpr std::int64_t PIECE = 256 * 1024;
  for (std::int64_t piece = 0; piece < block; piece += PIECE) {
    const std::int64_t piece_end = std::min(block, piece + PIECE);
    if (s.music_open) {
      const std::int64_t from = s.music_at - start;
      const std::int64_t to = std::min(piece_end, s.music_end - start);
      if (to > from) {
        s.music = music_crc_update(s.music, view.bytes + from, static_cast<std::size_t>(to - from));
        s.music_at = start + to;
      }
      if (s.music_at >= s.music_end) s.music_open = false;
    }
    const std::int64_t until = std::min(last, piece_end - 1);
    while (s.chain_open && at <= until) {
      at = plain_scan_run(s, view.bytes, at, until, start);
      if (at > until) break;
      const std::uint8_t* p = view.bytes + at;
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
      if (!has_crc(h) && length > 0) s.plain_key = h & PLAIN_KEY_BITS;
      at += length;
    }
    if (!s.chain_open && !s.music_open) break;
  }
  bool whole = true;
  if (s.music_open && view.to_end && s.music_at >= start + size) whole = false;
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
