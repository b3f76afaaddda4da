// SPDX-License-Identifier: MIT
#include "rewrite/checksum_keeper.hpp"

#include <algorithm>
#include <optional>

#include "mpeg/crc16.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/torn_checksums.hpp"

namespace tessik {

namespace {

// The span that a kept tag's music CRC covers: what follows the tag's frame
// up to the music length, which counts from the frame's first byte. Nothing
// where the tag is not kept: its tag CRC neither matched nor was torn by a
// flag change, or its frame has no length.
struct kept_span {
  std::size_t music_crc_at;
  std::int64_t begin, end;
};
std::optional<kept_span> span_of_kept_tag(std::int64_t frame, const std::uint8_t* bytes, std::size_t size) {
  const auto tag = find_info_tag(bytes, size);
  if (!tag) return std::nullopt;
  if (!tag_crc_matches(bytes, *tag) && !tag_torn_by_flags(bytes, size, *tag)) return std::nullopt;
  const std::int32_t length = frame_length(header_word_from_bytes({bytes[0], bytes[1], bytes[2], bytes[3]}));
  if (length < 0) return std::nullopt;
  return kept_span{tag->music_crc_at(), frame + length, frame + tag->music_length};
}

}  // namespace

void checksum_keeper::begin(std::int64_t first_frame, const std::uint8_t* bytes, std::size_t size) {
  tags_ = std::make_unique_for_overwrite<chain_tag[]>(MOST_TAGS);
  count_ = 1;
  latest_ = 0;
  chain_tag& first = tags_[0];
  first.frame = first_frame;
  first.music = {0, 0, 0};
  first.later_change = 0;
  first.kept = false;
  if (const auto span = span_of_kept_tag(first_frame, bytes, size)) {
    first.kept = true;
    first.music_crc_at = span->music_crc_at;
    first.music_begin = span->begin;
    first.music = {0, span->begin, span->end};
    music_ends_ = std::max<std::int64_t>(span->end, 0);
    make_table_room();
  }
  mark_written();
}

void checksum_keeper::tag_noted() {
  chain_tag& tag = tags_[count_];
  noted_tag& noted = tag.noted;
  const auto span = span_of_kept_tag(noted.frame, noted.bytes, noted.size);
  // From here on the bytes are the frame's as the walk left them.
  std::copy_n(noted.written, std::min(noted.size, sizeof noted.written), noted.bytes);
  if (!span) return;
  tag.kept = true;
  tag.frame = noted.frame;
  tag.music_crc_at = span->music_crc_at;
  tag.music_begin = span->begin;
  tag.music = {0, span->begin, span->end};
  tag.later_change = 0;
  // The latest tag's span, where it goes on past this frame, is now one of
  // those that cover it.
  const music_state& before = tags_[latest_].music;
  if (before.end > noted.frame) covering_end_ = std::max(covering_end_, before.end);
  latest_ = count_++;
  music_ends_ = std::max(music_ends_, span->end);
  make_table_room();
}

std::uint16_t checksum_keeper::kept_crc_word(header_word before, header_word after, const std::uint8_t* crc_word,
                                             const std::uint8_t* covered, std::size_t available, bool& torn) {
  torn = false;
  if (available < 2) return crc16::stored(crc_word);  // no CRC word here
  const std::uint16_t stored = crc16::stored(crc_word);
  const auto bits = crc_protected_bits(header_view::of(after), covered, available - 2);
  if (!bits) return stored;  // what the CRC covers cannot be known, or lies outside: leave it

  // The CRC's change for the header's: that of bytes 2-3 followed by the
  // protected bits, change(x) * x^(16 + bits).
  const std::uint16_t power = protected_bits_power(*bits);
  const header_bytes old_bytes = header_word_to_bytes(before);
  const header_bytes change = header_word_to_bytes(before ^ after);
  const std::uint16_t crc_change = crc16::multiply_mod(static_cast<std::uint16_t>(change[2] << 8 | change[3]), power);
  const std::uint16_t right = crc16::mpeg_frame_crc(old_bytes[2], old_bytes[3], covered, *bits);
  // Right or wrong, it moves with the header; torn, it becomes right.
  torn = right != stored && any_torn_change(power, [error = right ^ stored](std::uint16_t, std::uint16_t word_change) {
           return word_change == error;
         });
  return (torn ? right : stored) ^ crc_change;
}

bool checksum_keeper::keep_frame_crc(std::int64_t frame, header_word before, header_word after, std::uint8_t* crc_word,
                                     const std::uint8_t* covered, std::size_t available) {
  bool torn = false;
  const std::uint16_t word = kept_crc_word(before, after, crc_word, covered, available, torn);
  const std::uint16_t stored = crc16::stored(crc_word);
  if (word == stored) return false;
  crcs_set_right_ += torn;
  const std::uint16_t word_change = word ^ stored;
  const std::uint8_t bytes_change[2] = {static_cast<std::uint8_t>(word_change >> 8),
                                        static_cast<std::uint8_t>(word_change)};
  crc_word[0] ^= bytes_change[0];
  crc_word[1] ^= bytes_change[1];
  if (follows_music()) note_change(frame + 4, bytes_change, 2);
  return true;
}

void checksum_keeper::mark_written() {
  if (!tags_) return;
  written_ = {count_, latest_, music_ends_, covering_end_};
  for (std::size_t k = 0; k < count_; ++k) tags_[k].written = tags_[k].music;
}

void checksum_keeper::back_to_written() {
  if (!tags_) return;
  count_ = written_.count;
  latest_ = written_.latest;
  music_ends_ = written_.music_ends;
  covering_end_ = written_.covering_end;
  for (std::size_t k = 0; k < count_; ++k) tags_[k].music = tags_[k].written;
}

std::int64_t checksum_keeper::finish_tag(std::size_t k, std::uint8_t* frame_bytes, std::uint8_t* fields,
                                         bool& changed) {
  chain_tag& tag = tags_[k];
  music_state& music = tag.music;
  if (!tag.kept) return -1;
  std::uint16_t change = music.change;
  if (music.end > music.at) change = advance_music(change, static_cast<std::uint64_t>(music.end - music.at));
  change ^= tag.later_change;
  tag.kept = false;
  music = {0, music.end, 0};
  std::uint8_t* const crcs = frame_bytes + tag.music_crc_at;
  std::uint8_t old_crcs[4];
  std::copy_n(crcs, 4, old_crcs);
  crcs[0] ^= static_cast<std::uint8_t>(change >> 8);
  crcs[1] ^= static_cast<std::uint8_t>(change);
  const std::uint16_t tag_crc = crc16::arc_update(0, frame_bytes, tag.music_crc_at + 2);
  crcs[2] = static_cast<std::uint8_t>(tag_crc >> 8);
  crcs[3] = static_cast<std::uint8_t>(tag_crc);
  std::copy_n(crcs, 4, fields);
  changed = !std::equal(crcs, crcs + 4, old_crcs);
  tags_changed_ += changed;
  // The spans of the parts before that cover these bytes take in their
  // change too: a byte's change d at offset p moves a CRC whose span ends at
  // end by CRC(d) advanced over the end - p - 1 bytes after it.
  const std::int64_t at = tag.frame + static_cast<std::int64_t>(tag.music_crc_at);
  for (std::size_t j = 0; j < k; ++j) {
    chain_tag& before = tags_[j];
    for (std::int64_t i = 0; i < 4; ++i) {
      const auto d = static_cast<std::uint8_t>(old_crcs[i] ^ crcs[i]);
      const std::int64_t p = at + i;
      if (d == 0 || !before.kept || p < before.music_begin || p >= before.music.end) continue;
      before.later_change ^=
          crc16::arc_advance(crc16::arc_update_byte(0, d), static_cast<std::uint64_t>(before.music.end - p - 1));
    }
  }
  return at;
}

void checksum_keeper::finish(std::uint8_t* first_frame_bytes) {
  if (!tags_) return;
  std::uint8_t fields[4];
  bool changed = false;
  finish_tag(0, first_frame_bytes, fields, changed);
  music_ends_ = 0;
  covering_end_ = 0;
}

const checksum_keeper::zero_run_table* checksum_keeper::zero_run_table_for(std::uint64_t count) {
  if (count >= TABLED_DISTANCES || !zero_run_tables_) return nullptr;
  zero_run_table*& table = zero_run_tables_[count];
  if (!table) {
    if (tables_made_ == MOST_TABLES) return nullptr;
    table = &table_room_[tables_made_++];
    // The product is linear in the register: each entry is that of its
    // lowest set bit XOR that of the rest, so 16 products make the table.
    const std::uint16_t power = crc16::arc_zero_bytes(count);
    table->low[0] = table->high[0] = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      table->low[1u << bit] = crc16::arc_multiply(power, static_cast<std::uint16_t>(1u << bit));
      table->high[1u << bit] = crc16::arc_multiply(power, static_cast<std::uint16_t>(1u << (bit + 8)));
    }
    for (unsigned v = 3; v < 256; ++v) {
      const unsigned rest = v & (v - 1);
      if (rest == 0) continue;  // a single bit: made above
      table->low[v] = table->low[rest] ^ table->low[v ^ rest];
      table->high[v] = table->high[rest] ^ table->high[v ^ rest];
    }
  }
  return table;
}

void checksum_keeper::make_table_room() {
  if (zero_run_tables_) return;
  zero_run_tables_ = std::make_unique<zero_run_table*[]>(TABLED_DISTANCES);
  table_room_ = std::make_unique_for_overwrite<zero_run_table[]>(MOST_TABLES);
}

std::uint16_t checksum_keeper::protected_bits_power(std::uint32_t bits) {
  if (bits >= protected_powers_.size()) return crc16::x_power_mod(16u + bits);
  std::uint16_t& power = protected_powers_[bits];
  if (power == 0) power = crc16::x_power_mod(16u + bits);
  return power;
}

}  // namespace tessik
