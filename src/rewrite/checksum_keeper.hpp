// SPDX-License-Identifier: MIT
// Keeps the checksums that cover frame headers in step with the flags that
// the frame walk stamps into them, so that an edited file stays valid:
//
// - the CRC word of a protected frame, which covers header bytes 2 and 3;
// - the LAME/Info tag of the first frame: its tag CRC over the frame's first
//   bytes, header included, and its music CRC over the frames after it.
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
// it never reads. The Info tag is touched only when its tag CRC matched
// before the edit, or was torn so. The keeper works on bytes that the walk
// holds in memory and never touches the file itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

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
    if (tag_verified_) note_change(frame + 2, header_change, 2);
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

  // CRC words that were wrong by a flag change and that it set right.
  std::uint64_t crcs_set_right() const { return crcs_set_right_; }

  // Whether the music CRC follows the changes.
  bool follows_music() const { return tag_verified_; }

  // Where the music CRC stands: the CRC, from a zero register, of the
  // changes so far, and the offset up to which it has taken the file in.
  // A walk that notes many changes in a row takes it out and puts it back,
  // so that it stays in registers meanwhile.
  struct music_state {
    std::uint16_t change;
    std::int64_t at;
    std::int64_t end;  // where the span that the music CRC covers ends
  };
  music_state music() const { return {music_change_, music_at_, music_end_}; }
  void set_music(const music_state& state) {
    music_change_ = state.change;
    music_at_ = state.at;
  }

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

  // After the walk: puts the Info tag's new music CRC and tag CRC into the
  // first frame's bytes, which hold what begin saw with the edit applied.
  void finish(std::uint8_t* first_frame_bytes);

  // Advancing the music CRC over the distance between two changes is
  // linear in the register, so for each distance that recurs (the frame
  // lengths of the stream) it becomes two table lookups. The tables are
  // made when a distance is first met, up to a fixed number.
  struct zero_run_table {
    std::array<std::uint16_t, 256> low, high;
    std::uint16_t advance(std::uint16_t crc) const { return low[crc & 0xFFu] ^ high[crc >> 8]; }
  };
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
    music_state state = music();
    for (std::size_t i = 0; i < size; ++i) note_byte(state, offset + static_cast<std::int64_t>(i), change[i]);
    set_music(state);
  }
  void note_byte(music_state& state, std::int64_t at, std::uint8_t change) {
    if (change == 0 || at < state.at || at >= state.end) return;
    if (at > state.at) state.change = advance_music(state.change, static_cast<std::uint64_t>(at - state.at));
    state.change = crc16::arc_update_byte(state.change, change);
    state.at = at + 1;
  }
  std::uint16_t protected_bits_power(std::uint32_t bits);

  std::uint64_t crcs_set_right_ = 0;
  // The Info tag, when its tag CRC matched.
  bool tag_verified_ = false;
  std::size_t music_crc_at_ = 0;    // within the first frame; the tag CRC follows it
  std::int64_t music_end_ = 0;      // the span the music CRC covers ends here, as a file offset
  std::uint16_t music_change_ = 0;  // zero-register CRC of the changes up to music_at_
  std::int64_t music_at_ = 0;

  static constexpr std::size_t TABLED_DISTANCES = 4096;
  static constexpr std::size_t MOST_TABLES = 64;
  std::unique_ptr<std::unique_ptr<zero_run_table>[]> zero_run_tables_;
  std::size_t tables_made_ = 0;
  // x^k mod P for the bit counts that recur in a stream.
  std::array<std::uint16_t, 8 * MAX_PROTECTED_BYTES + 1> protected_powers_{};
};

}  // namespace tessik
