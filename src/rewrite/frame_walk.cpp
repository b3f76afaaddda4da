// SPDX-License-Identifier: MIT
#include "rewrite/frame_walk.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/failure.hpp"
#include "io/single_store.hpp"
#include "mpeg/frame_length.hpp"
#include "rewrite/checksum_keeper.hpp"
#include "rewrite/first_frame.hpp"
#include "rewrite/plain_frames.hpp"

namespace tessik {
namespace {

// A window holds a frame unit past its block, so that a frame's header and
// CRC word go back to the file in one write.
static_assert(FRAME_UNIT <= WINDOW_SLACK && INFO_TAG_REACH <= WINDOW_SLACK);

// Where the walk of one window stopped.
struct window_outcome {
  std::size_t at = 0;  // the offset into the view of the first frame not visited
  bool stop = false;   // the chain ended inside the window, as end_kind says
  end_kind end = end_kind::data_end;
  bool needs_store = false;  // the frame at `at` changes, and the view may not be stored into yet
  bool tag_noted = false;    // it ended after a frame that holds a Xing or Info tag, noted in the keeper's slot
  std::uint64_t frames = 0, headers = 0, crc_words = 0;
  std::size_t changed_from = SIZE_MAX, changed_to = 0;  // the bytes changed, as view offsets
};
// The guarded work's own, with the view it walks: a fault leaves them
// without a destructor run.
static_assert(std::is_trivially_destructible_v<window_outcome> && std::is_trivially_destructible_v<window_view> &&
              std::is_trivially_destructible_v<header_bytes>);

// The walk over the frames after the first, inside one window at a time.
struct later_frames {
  file_stream& stream;
  checksum_keeper& checksums;
  header_word kept;       // the bits each frame keeps
  header_word stamped;    // the bits it takes from the edited header, as they are there
  std::int64_t data_end;  // file offset where the MPEG data ends
  const between_windows& between;
  walk_counts& counts;
  bool counted;  // whether the caller asked for the counts of the plain frames
  plain_frames plain{};
  // Whether the keeper's mark, where its tags stand for the headers in the
  // file, is known to hold: a failed write or a fault inside a window
  // leaves unknown which of its frames reached the file.
  bool in_file_known = true;

  walk_end walk(std::int64_t frame) {
    bool resumed = false;  // in the same window, after store_from
    checksums.mark_written();
    while (frame + 4 <= data_end) {
      // The window's changes go to the file before anything else happens:
      // a stop or a failure from here on finds them there.
      if (const failure f = stream.write_pending()) {
        in_file_known = f.kind == failure_kind::cut;  // none of them written
        fail(f);
      }
      checksums.mark_written();
      // Between two windows every frame so far is whole: the place to stop.
      if (!resumed && between(frame)) return {end_kind::stopped, frame};
      resumed = false;
      window_view view{};
      throw_if(stream.view_at(frame, FRAME_UNIT, view));
      if (view.size < 4) return {end_kind::data_end, data_end};  // the file ends: no header here
      window_outcome outcome;
      const bool may_store = stream.ready_to_store();
      auto work = [&]() noexcept { outcome = walk_window(view, frame, may_store); };
      if (const failure f = stream.guarded(work)) {
        in_file_known = false;
        fail(f);
      }
      if (outcome.changed_to != 0) {
        stream.changed(view.bytes + outcome.changed_from, outcome.changed_to - outcome.changed_from);
      }
      // Outside the guarded work: the tag's checks and its span.
      if (outcome.tag_noted) checksums.tag_noted();
      frame += static_cast<std::int64_t>(outcome.at);
      counts.frames += outcome.frames;
      counts.headers_changed += outcome.headers;
      counts.crc_words_changed += outcome.crc_words;
      // The first frame that changes: mapped pages were populated for
      // reading up to here, so that a walk that changes nothing writes
      // nothing; from this frame on they are populated for writing, before
      // the first store and outside the guarded work.
      if (outcome.needs_store) {
        throw_if(stream.store_from(frame));
        resumed = true;
        continue;
      }
      if (outcome.stop) return {outcome.end, frame};
    }
    return {end_kind::data_end, data_end};
  }

  // The frames whose header, CRC word and covered bits lie in this view, and
  // that begin in the window's block. Its loads and stores may fault where
  // the view is mapped: nothing here needs a destructor. Until may_store, it
  // only loads, and stops at the first frame that would change.
  window_outcome walk_window(const window_view& view, const std::int64_t frame, const bool may_store) {
    window_outcome o;
    const auto in_view = static_cast<std::int64_t>(view.to_end ? view.size - 4 : view.size - FRAME_UNIT);
    const auto in_block = static_cast<std::int64_t>(view.to_block_end) - 1;
    const auto last = static_cast<std::size_t>(std::min({in_view, in_block, data_end - 4 - frame}));
    const auto reach = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(view.size), data_end - frame));
    auto changed = [&o](std::size_t from, std::size_t to) {
      o.changed_from = std::min(o.changed_from, from);
      o.changed_to = std::max(o.changed_to, to);
    };
    static_assert(std::is_trivially_destructible_v<decltype(changed)>);
    // Every frame is looked at for a tag (a later part of a joined file)
    // while there is room to note one; runs of plain frames look only as
    // far as a look stays inside the view.
    checksum_keeper::noted_tag* const slot = checksums.tag_slot();
    const std::size_t look_end = !slot                           ? SIZE_MAX
                                 : view.size >= tag_looks::REACH ? view.size - tag_looks::REACH + 1
                                                                 : 0;
    std::size_t at = 0;
    while (at <= last) {
      const header_word next = load_header(view.bytes + at);
      const bool cbr = (next & plain_frames::CBR_KEY_BITS) == plain.cbr_key;
      // The short way stores every header, changed or not; before the first
      // store it only looks for the first header that changes.
      if (cbr || (next & plain_frames::KEY_BITS) == plain.key) {
        const cbr_lengths cbr_run{plain.cbr_key, static_cast<std::size_t>(plain.unpadded),
                                  static_cast<std::size_t>(plain.padded), plain.unpadded_step, plain.padded_step};
        const vbr_lengths vbr_run{plain.key, plain.lengths.data(), plain.steps.data()};
        const plain_run run =
            !may_store ? (cbr ? unchanged_plain_frames(view.bytes, at, last, kept, stamped, cbr_run, look_end)
                              : unchanged_plain_frames(view.bytes, at, last, kept, stamped, vbr_run, look_end))
            : cbr
                ? stamp_plain_frames(view.bytes, at, last, kept, stamped, cbr_run, checksums, frame, counted, look_end)
                : stamp_plain_frames(view.bytes, at, last, kept, stamped, vbr_run, checksums, frame, counted, look_end);
        if (run.changes != 0) changed(at + 2, run.last + 4);
        o.frames += run.frames;
        o.headers += run.changed;
        if (run.next != at) {
          at = run.next;
          continue;
        }
      }
      const header_word before = load_header(view.bytes + at);
      if (!has_frame_sync(before)) {  // the walk never searches onward
        o.stop = true;
        o.end = end_kind::no_sync;
        break;
      }
      const header_word after = (before & kept) | stamped;
      const std::int32_t length = frame_length(after);
      // Without a length the frame's bounds are unknown, and so is its CRC's reach.
      const std::size_t crc_reach = length < 0 ? at + 4 : std::min(reach, at + static_cast<std::size_t>(length));
      const std::size_t available = crc_reach > at + 4 ? crc_reach - at - 4 : 0;
      if (!may_store &&
          (after != before || (available >= 2 && checksums.crc_word_changes(before, after, view.bytes + at + 4,
                                                                            view.bytes + at + 6, available)))) {
        o.needs_store = true;
        break;
      }
      ++o.frames;
      o.headers += after != before;
      // A frame that holds a tag: its bytes as they stand go into the slot
      // before the visit, its header and CRC word as stored after it.
      std::size_t tag_size = 0;
      if (slot && length > 0) {
        tag_size = std::min({reach - at, static_cast<std::size_t>(length), INFO_TAG_REACH});
        if (holds_xing_tag(view.bytes + at, tag_size)) {
          slot->frame = frame + static_cast<std::int64_t>(at);
          slot->size = tag_size;
          std::memcpy(slot->bytes, view.bytes + at, tag_size);
        } else {
          tag_size = 0;
        }
      }
      // A protected frame is looked at even when its header stays: its CRC
      // word may be one that a cut write left behind.
      if (after != before || has_crc(before)) {
        const std::size_t to =
            visit_frame(view.bytes + at, frame + static_cast<std::int64_t>(at), before, after, reach - at, available);
        if (to != 0) changed(at + 2, at + to);
        o.crc_words += to == 6;
      }
      if (length < 0) {
        o.end = end_kind::no_length;
        o.stop = true;
        break;
      }
      remember_if_plain(before);
      if (tag_size != 0) {
        // The keeper checks the tag outside, before the next frame.
        std::memcpy(slot->written, view.bytes + at, std::min(tag_size, sizeof slot->written));
        o.tag_noted = true;
        at += static_cast<std::size_t>(length);
        break;
      }
      at += static_cast<std::size_t>(length);
    }
    o.at = at;
    return o;
  }

  // Stamps one frame by the full way: its header and, in a protected frame,
  // its CRC word, by one store of 8 bytes from the header on (the two
  // bytes after the CRC word as they were read), or where 8 bytes would
  // pass the data, the header alone. Gives how far from p it changed
  // bytes, 0 for none.
  std::size_t visit_frame(std::uint8_t* p, std::int64_t offset, header_word before, header_word after,
                          std::size_t in_data, std::size_t available) {
    std::uint8_t unit[8];
    const std::size_t unit_size = in_data >= sizeof unit ? sizeof unit : 4;
    std::memcpy(unit, p, unit_size);
    const header_bytes header = header_word_to_bytes(after);
    std::memcpy(unit, header.data(), header.size());
    // The CRC word where 8 bytes do not fit: what it covers lies past the
    // data then, so the keeper leaves it, but it is told the header's change.
    std::uint8_t apart[2] = {};
    std::uint8_t* const crc_word = unit_size == sizeof unit ? unit + 4 : apart;
    if (unit_size != sizeof unit && available >= 2) std::memcpy(apart, p + 4, 2);
    const bool crc_changed = checksums.frame_visited(offset, before, after, crc_word, p + 6, available);
    if (unit_size == sizeof unit && (after != before || crc_changed)) {
      store_8(p, unit);
      return crc_changed ? 6 : 4;
    }
    if (after != before) store_4(p, unit);
    if (crc_changed) std::memcpy(p + 4, apart, 2);
    return crc_changed ? 6 : after != before ? 4 : 0;
  }

  void remember_if_plain(header_word w) {
    if (!has_crc(w)) plain.remember(w, checksums.follows_music() ? &checksums : nullptr);
  }
};

// The later tags of a joined file, from the last back, so that a part's
// music CRC that covers the next part's tag takes in its final bytes. A tag
// that a cut took away is not written, and those before it still are: the
// cut is given at the end. Any other failure leaves unknown what reached
// the file, and the tags before it as they were.
failure write_later_tags(file_stream& stream, checksum_keeper& checksums) {
  failure cut;
  const failure failed = checksums.finish_later_tags([&](std::int64_t at, const std::uint8_t* fields) {
    const failure f = stream.write_at(at, fields, 4);
    if (f.kind != failure_kind::cut) return f;
    cut = f;
    return failure{};
  });
  return failed ? failed : cut;
}

// A walk that ends early leaves the first frame's header as it was; every
// Info tag that is kept is made to follow the headers that are in the file,
// as the keeper stands for them: the music CRC moved by those, the tag CRC
// over its frame as it stands (a later tag's header is in; the first
// frame's is not). On a file system that is not local the stores are
// written back first; where that fails, what reached the file is unknown
// and the tags stay as they were. Gives that failure, or a tag write's.
failure keep_tags_in_step(file_stream& stream, checksum_keeper& checksums, const first_frame_copy& first) {
  if (!checksums.keeps_a_tag()) return {};
  if (const failure f = stream.settle(first.offset + static_cast<std::int64_t>(first.size))) return f;
  const failure tags_failed = write_later_tags(stream, checksums);
  if (tags_failed && tags_failed.kind != failure_kind::cut) return tags_failed;
  std::uint8_t as_it_stands[INFO_TAG_REACH];
  std::memcpy(as_it_stands, first.before, first.size);
  checksums.finish(as_it_stands);
  const failure written = first.write_tag(stream, as_it_stands);
  return written ? written : tags_failed;
}

}  // namespace

walk_end rewrite_frames(file_stream& stream, std::int64_t first_frame, std::int64_t data_length, header_word edited,
                        header_word stamped, const between_windows& between, walk_counts* counts) {
  walk_counts unasked;
  walk_counts& c = counts ? *counts : unasked;
  c = walk_counts{};
  first_frame_copy first{};
  first.offset = first_frame;
  window_view view{};
  throw_if(stream.view_at(first.offset, INFO_TAG_REACH, view));
  auto copy = [&]() noexcept { first.take(view.bytes, view.size); };
  throw_if(stream.guarded(copy));
  const header_word kept = ~stamped;
  stamped &= edited;

  // Only the given fields are stamped, into the header as it stands in the
  // file under the lock: that is the one the report pass read.
  const header_word before = first.size < 4 ? edited : load_header(first.before);
  const header_word after = (before & kept) | stamped;
  const std::int32_t length = frame_length(after);
  c.frames = 1;
  c.headers_changed = after != before;
  if (length < 0 || first.size < 4) {
    // Nothing after it can be found: the header is all there is to write,
    // where it changes.
    const header_bytes b = header_word_to_bytes(after);
    if (first.size < 4 || after != before) throw_if(stream.write_at(first.offset, b.data(), b.size()));
    if (length < 0) return {end_kind::no_length, first.offset};
    return {end_kind::data_end, first.offset + data_length};
  }
  // Beyond its header, the first frame's bytes that its CRC word and Info
  // tag may use lie inside the frame, the file and the MPEG data.
  first.size = static_cast<std::size_t>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(data_length, length), 4, static_cast<std::int64_t>(first.size)));

  checksum_keeper checksums;
  checksums.begin(first.offset, first.before, first.size);
  store_header(first.after, after);
  c.crc_words_changed =
      checksums.frame_visited(first.offset, before, after, first.after + 4, first.after + 6, first.size - 4);

  // The later frames' write-backs may take whole pages, but never the first
  // frame, which is written last, nor anything past the MPEG data.
  stream.allow_whole_pages(first.offset + length, first.offset + data_length);
  later_frames walk{stream, checksums, kept, stamped, first.offset + data_length, between, c, counts != nullptr};
  walk_end end;
  try {
    end = walk.walk(first.offset + length);
  } catch (const failure&) {
    // The first failure is the one reported, whatever the tag's write does.
    if (walk.in_file_known) {
      checksums.back_to_written();
      (void)keep_tags_in_step(stream, checksums, first);
    }
    throw;
  }
  c.crcs_set_right = checksums.crcs_set_right();

  // The end of the walk, in this order:
  // 1. the last window's changes go to the file (copied);
  // 2. the later tags of a joined file, from the last back;
  // 3. a look at the size: a cut that the walk did not meet (the rest of a
  //    mapped page reads as zeros) ends the run here, the header unwritten;
  // 4. on a file system that is not local, the stores so far are written
  //    back and waited for, so that none can fail after the header is in;
  // 5. the first frame's Info tag CRCs, then its header with its CRC word
  //    (first_frame);
  // 6. at close, a look at the size once more (mapped).
  // Whenever the walk ends early, the tags still follow the headers that
  // are in the file, with the first frame's header as it was, so that the
  // next run, which moves them by the rest, ends right.
  if (const failure f = stream.write_pending()) {
    if (f.kind == failure_kind::cut) {  // none of the last window's changes went in
      checksums.back_to_written();
      (void)keep_tags_in_step(stream, checksums, first);
    }
    fail(f);
  }
  if (end.kind == end_kind::stopped) {
    throw_if(keep_tags_in_step(stream, checksums, first));
    c.tags_changed = checksums.tags_changed();
    return end;
  }
  const failure tags_failed = write_later_tags(stream, checksums);
  if (tags_failed.kind != failure_kind::cut) throw_if(tags_failed);
  // The first frame's page, which the walk let go, is had for writing
  // before the look, not between it and the stores; only where its header
  // changes, since a page had for writing is dirtied.
  if (std::memcmp(first.before, first.after, std::min<std::size_t>(first.size, 4)) != 0) {
    throw_if(stream.prepare_stores(first.offset, first.size));
  }
  if (const failure f = tags_failed ? tags_failed : stream.check_kept_size()) {
    (void)keep_tags_in_step(stream, checksums, first);
    fail(f);
  }
  // A failed write-back leaves unknown what reached the file: the tag stays as it was.
  throw_if(stream.settle(first.offset + static_cast<std::int64_t>(first.size)));
  checksums.finish(first.after);
  first.write(stream);
  c.tags_changed = checksums.tags_changed();
  return end;
}

}  // namespace tessik
