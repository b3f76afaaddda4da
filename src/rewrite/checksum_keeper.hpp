// SPDX-License-Identifier: MIT
// Keeps the checksums that cover frame headers in step with the flags that
// the frame walk stamps into them, so that an edited file stays valid:
//
// - the CRC word of a protected frame, which covers header bytes 2 and 3;
// - the LAME/Info tag of the first frame: its tag CRC over the frame's first
//   bytes, header included, and its music CRC over the frames after it;
// - the same tags of later frames, where files were joined one after
//   another (cat a.mp3 b.mp3) and each part opens with its own: every Info
//   tag of the chain.
//
// Both kinds are affine, so each is updated from the change alone: a CRC
// that matched before the edit matches after it, and one that did not stays
// exactly as wrong, but for one kind of wrong. A CRC that is wrong by just
// what a change of the flag bits makes (it would match with other values of
// the private, copyright, original or emphasis bits) belongs to a frame whose
// header went to the file while its CRC did not: a write that SIGKILL or a
// file-size limit cut at a page boundary, or a program that changed the
// flags without the CRC. That CRC is set right for the header written, so
// that running the command again repairs what a cut write tore. To tell the
// kinds apart the keeper reads what a frame CRC covers (the side
// information or the bit allocation, a few dozen bytes); the audio itself
// it never reads. An Info tag is touched only when its tag CRC matched
// before the edit, or was torn so. The keeper works on bytes that the walk
// holds in memory and never touches the file itself.
//
// Later tags are looked for in every file, whether or not its first frame
// holds one: the first part of a joined file may come from an encoder that
// writes no tag.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "common/failure.hpp"
#include "mpeg/crc16.hpp"
#include "mpeg/header_word.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/protected_bits.hpp"

namespace tessik {

class checksum_keeper {
 public:
  // The first frame's bytes as they stand in the file, before the edit:
  // size of them, at most INFO_TAG_REACH, none past the frame, the file or
  // the MPEG data. Finds the Info tag and checks its tag CRC.
  void begin(std::int64_t first_frame, const std::uint8_t* bytes, std::size_t size);

  // The walk visits the header at offset frame, which goes from before to
  // after (the two may be the same); available bytes follow it inside the
  // frame, the file and the MPEG data: the CRC word, which crc_word holds
  // (a copy, so that the walk can store it with the header), then what the
  // CRC covers, from covered on. Notes the header's change for the music
  // CRC and, for a protected frame whose CRC word and every bit it covers
  // lie inside them, sets crc_word for the new header. Gives whether it
  // changed the CRC word.
  bool frame_visited(std::int64_t frame, header_word before, header_word after, std::uint8_t* crc_word,
                     const std::uint8_t* covered, std::size_t available) {
    const header_bytes changed = header_word_to_bytes(before ^ after);
    const std::uint8_t header_change[2] = {changed[2], changed[3]};
    if (follows_music()) note_change(frame + 2, header_change, 2);
    return has_crc(after) && keep_frame_crc(frame, before, after, crc_word, covered, available);
  }

  // Whether frame_visited would change the CRC word, with nothing noted:
  // for a walk that may not store yet.
  bool crc_word_changes(header_word before, header_word after, const std::uint8_t* crc_word,
                        const std::uint8_t* covered, std::size_t available) {
    bool torn = false;
    return has_crc(after) &&
           kept_crc_word(before, after, crc_word, covered, available, torn) != crc16::stored(crc_word);
  }

  // A later frame that holds a Xing or Info tag, noted by the walk: its
  // first bytes as they stood before the walk, then the header and CRC
  // word that the walk stored over them.
  struct noted_tag {
    std::int64_t frame;
    std::size_t size;  // none past the frame, the file or the MPEG data
    std::uint8_t bytes[INFO_TAG_REACH];
    std::uint8_t written[6];
  };
  static_assert(std::is_trivially_destructible_v<noted_tag>, "filled by the walk's guarded work");
  // Where the walk notes the next later tag frame: fixed room, taken before
  // the walk, so that noting needs no allocation where a fault may end the
  // work. Null where no later tags are looked for, or the room is full
  // (the tags past it are left as they are).
  noted_tag* tag_slot() { return tags_ && count_ < MOST_TAGS ? &tags_[count_].noted : nullptr; }
  // The walk filled the slot and has stored the frame's header: keeps the
  // tag in step from the next frame on, where its tag CRC matched, or was
  // torn by a flag change.
  void tag_noted();

  // What a walk that ends early leaves in step. The walk marks each point
  // at which everything it stored so far is in the file; where it then
  // ends by a failure before the next, the keeper goes back to the mark,
  // so that the tags follow the headers in the file and no others. Both
  // copy into the room taken by begin.
  void mark_written();
  void back_to_written();
  // Whether any tag of the chain is kept in step.
  bool keeps_a_tag() const { return tags_ && (tags_[0].kept || count_ > 1); }

  // CRC words that were wrong by a flag change and that it set right.
  std::uint64_t crcs_set_right() const { return crcs_set_right_; }
  // Info tags whose music CRC or tag CRC it changed, once finished.
  std::uint64_t tags_changed() const { return tags_changed_; }

  // Whether some music CRC follows the changes.
  bool follows_music() const { return music_ends_ > 0; }
  // Where the last of the spans that the music CRCs cover ends: past it,
  // nothing is followed.
  std::int64_t music_ends() const { return music_ends_; }
  // Whether a span other than the latest tag's covers the offset: a part
  // whose music CRC covers the next tag. Every change is then noted in each.
  bool several_follow(std::int64_t offset) const { return offset < covering_end_; }
  // Whether the walk looks at each frame for a later tag.
  bool looks_for_tags() const { return tags_ && count_ < MOST_TAGS; }

  // Where the latest tag's music CRC stands: the CRC, from a zero
  // register, of the changes so far, and the offset up to which it has
  // taken the file in. A walk that notes many changes in a row takes it
  // out and puts it back, so that it stays in registers meanwhile.
  struct music_state {
    std::uint16_t change;
    std::int64_t at;
    std::int64_t end;  // where the span that the music CRC covers ends
  };
  static_assert(std::is_trivially_destructible_v<music_state>, "lives in the walk's guarded work");
  music_state music() const { return tags_[latest_].music; }
  void set_music(const music_state& state) { tags_[latest_].music = state; }

  // The header at offset frame changed by change (old XOR new), and the
  // frame has no CRC word: notes the change for the music CRC only.
  void note_header_change(music_state& state, std::int64_t frame, header_word change) {
    const header_bytes changed = header_word_to_bytes(change);
    const std::int64_t last = frame + 3;
    if (changed[2] == 0 && changed[3] != 0 && last >= state.at && last < state.end) {
      // The usual change, byte 3 alone: the register goes over the zero
      // run and the byte in one step, since taking in a byte is taking in
      // a zero byte and adding what the byte alone gives. Frame after frame
      // the step is the frame's length, whose table is then made.
      const auto run = static_cast<std::uint64_t>(last + 1 - state.at);
      state.change =
          static_cast<std::uint16_t>(advance_music(state.change, run) ^ crc16::arc_update_byte(0, changed[3]));
      state.at = last + 1;
      return;
    }
    note_byte(state, frame + 2, changed[2]);
    note_byte(state, last, changed[3]);
  }
  // The same where several spans follow (see several_follow).
  void note_header_change_in_each(std::int64_t frame, header_word change) {
    const header_bytes changed = header_word_to_bytes(change);
    const std::uint8_t header_change[2] = {changed[2], changed[3]};
    note_change(frame + 2, header_change, 2);
  }

  // After the walk, the later tags first, from the last back: gives each
  // one's new music CRC and tag CRC, 4 bytes side by side, to
  // store(offset, bytes) where they changed, and notes their change in the
  // music CRCs of the parts before that cover them, so that those take in
  // their final bytes. Stops at the first store that fails and gives its
  // failure: the tags before it are then left as they are. A tag once
  // finished is not finished again.
  template <class Store>
  failure finish_later_tags(Store store) {
    if (!tags_) return {};
    for (std::size_t k = count_; k-- > 1;) {
      std::uint8_t fields[4];
      bool changed = false;
      const std::int64_t at = finish_tag(k, tags_[k].noted.bytes, fields, changed);
      if (at < 0 || !changed) continue;
      if (const failure f = store(at, static_cast<const std::uint8_t*>(fields))) {
        for (std::size_t j = 0; j < k; ++j) tags_[j].kept = false;
        return f;
      }
    }
    return {};
  }
  // Then the first frame's: puts its new music CRC and tag CRC into the
  // first frame's bytes, which hold what begin saw with the edit applied.
  void finish(std::uint8_t* first_frame_bytes);

  // Advancing the music CRC over the distance between two changes is
  // linear in the register, so for each distance that recurs (the frame
  // lengths of the stream) it becomes two table lookups. The tables are
  // made when a distance is first met, up to a fixed number, in room taken
  // once a span is followed: the walk meets distances in its guarded work,
  // which must not allocate.
  struct zero_run_table {
    std::array<std::uint16_t, 256> low, high;
    std::uint16_t advance(std::uint16_t crc) const { return low[crc & 0xFFu] ^ high[crc >> 8]; }
  };
  static_assert(std::is_trivially_destructible_v<zero_run_table>, "made in the walk's guarded work");
  // The table for a distance; null where none is kept for it.
  const zero_run_table* zero_run_table_for(std::uint64_t count);
  // The register after count more zero bytes.
  std::uint16_t advance_music(std::uint16_t crc, std::uint64_t count) {
    if (count < TABLED_DISTANCES && zero_run_tables_ && zero_run_tables_[count]) {
      return zero_run_tables_[count]->advance(crc);
    }
    const zero_run_table* table = zero_run_table_for(count);
    return table ? table->advance(crc) : crc16::arc_advance(crc, count);
  }

 private:
  bool keep_frame_crc(std::int64_t frame, header_word before, header_word after, std::uint8_t* crc_word,
                      const std::uint8_t* covered, std::size_t available);
  // The CRC word that the header's change leaves, and whether it was torn;
  // the stored one where it is left as it is.
  std::uint16_t kept_crc_word(header_word before, header_word after, const std::uint8_t* crc_word,
                              const std::uint8_t* covered, std::size_t available, bool& torn);
  void note_change(std::int64_t offset, const std::uint8_t* change, std::size_t size) {
    const std::size_t from = several_follow(offset) ? 0 : latest_;
    for (std::size_t k = from; k <= latest_; ++k) {
      music_state& state = tags_[k].music;
      for (std::size_t i = 0; i < size; ++i) note_byte(state, offset + static_cast<std::int64_t>(i), change[i]);
    }
  }
  void note_byte(music_state& state, std::int64_t at, std::uint8_t change) {
    if (change == 0 || at < state.at || at >= state.end) return;
    if (at > state.at) state.change = advance_music(state.change, static_cast<std::uint64_t>(at - state.at));
    state.change = crc16::arc_update_byte(state.change, change);
    state.at = at + 1;
  }
  std::uint16_t protected_bits_power(std::uint32_t bits);

  // Puts tag k's new music CRC and tag CRC into its frame's bytes and
  // fields, and tells whether they changed; gives the file offset of
  // fields, or -1 where the tag is not kept.
  std::int64_t finish_tag(std::size_t k, std::uint8_t* frame_bytes, std::uint8_t* fields, bool& changed);

  std::uint64_t crcs_set_right_ = 0;
  std::uint64_t tags_changed_ = 0;

  // The tags of the chain: the first frame's first, kept or not, then the
  // later ones that are kept, in the file's order. A tag not kept has an
  // empty span (end 0), so that no change is noted in it.
  struct chain_tag {
    noted_tag noted;  // a later tag's bytes, as the walk leaves them
    bool kept;
    std::int64_t frame;          // the tag frame's offset
    std::size_t music_crc_at;    // within the frame; the tag CRC follows it
    std::int64_t music_begin;    // the span the music CRC covers, as file offsets
    music_state music;           // what was noted of the changes in the span
    music_state written;         // the same at the walk's mark
    std::uint16_t later_change;  // of the later tags' CRCs that the span covers
  };
  static constexpr std::size_t MOST_TAGS = 1 + 64;  // the first frame's and 64 later ones
  std::unique_ptr<chain_tag[]> tags_;
  std::size_t count_ = 0;
  std::size_t latest_ = 0;         // the tag whose span the walk follows
  std::int64_t music_ends_ = 0;    // the latest end of a kept span
  std::int64_t covering_end_ = 0;  // the latest end of a kept span but the latest tag's
  // The same at the walk's mark.
  struct written_state {
    std::size_t count, latest;
    std::int64_t music_ends, covering_end;
  } written_{};

  static constexpr std::size_t TABLED_DISTANCES = 4096;
  static constexpr std::size_t MOST_TABLES = 64;
  void make_table_room();
  std::unique_ptr<zero_run_table*[]> zero_run_tables_;  // by distance; null where none is made
  std::unique_ptr<zero_run_table[]> table_room_;        // MOST_TABLES, filled in turn
  std::size_t tables_made_ = 0;
  // x^k mod P for the bit counts that recur in a stream.
  std::array<std::uint16_t, 8 * MAX_PROTECTED_BYTES + 1> protected_powers_{};
};

}  // namespace tessik
