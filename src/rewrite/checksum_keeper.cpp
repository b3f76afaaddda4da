// SPDX-License-Identifier: MIT
#include "rewrite/checksum_keeper.hpp"

#include <algorithm>

#include "mpeg/crc16.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/torn_checksums.hpp"

namespace tessik {

void checksum_keeper::begin(std::int64_t first_frame, const std::uint8_t* bytes, std::size_t size) {
  const auto tag = find_info_tag(bytes, size);
  if (!tag) return;
  if (!tag_crc_matches(bytes, *tag) && !tag_torn_by_flags(bytes, size, *tag)) return;
  const std::int32_t length = frame_length(header_word_from_bytes({bytes[0], bytes[1], bytes[2], bytes[3]}));
  if (length < 0) return;
  tag_verified_ = true;
  music_crc_at_ = tag->music_crc_at();
  // The music CRC covers what follows the tag's frame up to the music
  // length, which counts from the frame's first byte.
  music_at_ = first_frame + length;
  music_end_ = first_frame + tag->music_length;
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
  if (tag_verified_) note_change(frame + 4, bytes_change, 2);
  return true;
}

void checksum_keeper::finish(std::uint8_t* first_frame_bytes) {
  if (!tag_verified_) return;
  if (music_end_ > music_at_) {
    music_change_ = advance_music(music_change_, static_cast<std::uint64_t>(music_end_ - music_at_));
  }
  music_at_ = music_end_;
  std::uint8_t* fields = first_frame_bytes + music_crc_at_;
  fields[0] ^= static_cast<std::uint8_t>(music_change_ >> 8);
  fields[1] ^= static_cast<std::uint8_t>(music_change_);
  music_change_ = 0;
  const std::uint16_t tag_crc = crc16::arc_update(0, first_frame_bytes, music_crc_at_ + 2);
  fields[2] = static_cast<std::uint8_t>(tag_crc >> 8);
  fields[3] = static_cast<std::uint8_t>(tag_crc);
  tag_verified_ = false;
}

const checksum_keeper::zero_run_table* checksum_keeper::zero_run_table_for(std::uint64_t count) {
  if (count >= TABLED_DISTANCES) return nullptr;
  if (!zero_run_tables_) zero_run_tables_ = std::make_unique<std::unique_ptr<zero_run_table>[]>(TABLED_DISTANCES);
  auto& table = zero_run_tables_[count];
  if (!table) {
    if (tables_made_ == MOST_TABLES) return nullptr;
    table = std::make_unique<zero_run_table>();
    ++tables_made_;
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
  return table.get();
}

std::uint16_t checksum_keeper::protected_bits_power(std::uint32_t bits) {
  if (bits >= protected_powers_.size()) return crc16::x_power_mod(16u + bits);
  std::uint16_t& power = protected_powers_[bits];
  if (power == 0) power = crc16::x_power_mod(16u + bits);
  return power;
}

}  // namespace tessik
