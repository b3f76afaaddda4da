#include "flags/checksum_keeper.hpp"

#include "mpeg/crc16.hpp"
#include "mpeg/frame_length.hpp"

namespace tessik {
namespace {

// The Xing or Info header, its optional fields, then the 36-byte encoder
// extension whose bytes 28-31 hold the music length, 32-33 the music CRC and
// 34-35 the tag CRC. All big-endian.
constexpr std::size_t EXTENSION_LENGTH = 36;
constexpr std::size_t MUSIC_LENGTH_AT = 28;
constexpr std::size_t MUSIC_CRC_AT = 32;

std::uint32_t big_endian(const std::uint8_t* b, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[i];
  return v;
}

// Where the encoder extension begins in the first frame, or 0 when the
// frame holds no Xing or Info header with room for one.
std::size_t extension_offset(header_word w, const std::uint8_t* frame, std::size_t size) {
  if (layer_code(w) != 1) return 0;  // only Layer III frames carry the tag
  const std::size_t at = 4 + layer3_side_info_length(w);
  if (at + 8 > size) return 0;
  const std::uint8_t* id = frame + at;
  const bool xing = id[0] == 'X' && id[1] == 'i' && id[2] == 'n' && id[3] == 'g';
  const bool info = id[0] == 'I' && id[1] == 'n' && id[2] == 'f' && id[3] == 'o';
  if (!xing && !info) return 0;
  const std::uint32_t flags = big_endian(id + 4, 4);
  const std::size_t extension = at + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) +
                                (flags & 8 ? 4 : 0);
  if (extension + EXTENSION_LENGTH > size) return 0;
  // An encoder name opens the extension ("LAME3.100", "Lavc59.37"); asking
  // for four printable bytes keeps random audio from passing for a tag.
  for (std::size_t i = 0; i < 4; ++i) {
    if (frame[extension + i] < 0x20 || frame[extension + i] > 0x7E) return 0;
  }
  return extension;
}

}  // namespace

void checksum_keeper::begin(std::int64_t first_frame, const std::uint8_t* bytes, std::size_t size) {
  if (size < 4) return;
  const header_word header = header_word_from_bytes({bytes[0], bytes[1], bytes[2], bytes[3]});
  const std::int32_t length = frame_length(header);
  if (length < 0) return;
  const std::size_t extension = extension_offset(header, bytes, size);
  if (extension == 0) return;

  const std::size_t tag_crc_at = extension + EXTENSION_LENGTH - 2;
  if (crc16::arc_update(0, bytes, tag_crc_at) != big_endian(bytes + tag_crc_at, 2)) return;
  tag_verified_ = true;
  music_crc_at_ = extension + MUSIC_CRC_AT;
  // The music length counts from the Info frame's first byte; the music CRC
  // covers what follows the Info frame up to that length.
  music_at_ = first_frame + length;
  music_end_ = first_frame + big_endian(bytes + extension + MUSIC_LENGTH_AT, 4);
}

bool checksum_keeper::refresh_frame_crc(std::int64_t frame, const std::uint8_t (&header_change)[2], header_word after,
                                        std::uint8_t* crc_word, std::size_t available) {
  const auto change16 = static_cast<std::uint16_t>(header_change[0] << 8 | header_change[1]);
  if (change16 == 0 || available < 2) return false;  // bytes 2 and 3 as they were, or no CRC word here
  const auto bits = crc_protected_bits(after, crc_word + 2, available - 2);
  if (!bits) return false;  // what the CRC covers cannot be known, or lies outside: leave it

  // The frame CRC's change: that of bytes 2-3 followed by the protected bits.
  const std::uint16_t crc_change = crc16::multiply_mod(change16, protected_bits_power(*bits));
  const std::uint8_t word_change[2] = {static_cast<std::uint8_t>(crc_change >> 8),
                                       static_cast<std::uint8_t>(crc_change)};
  crc_word[0] ^= word_change[0];
  crc_word[1] ^= word_change[1];
  if (tag_verified_) note_change(frame + 4, word_change, 2);
  return true;
}

void checksum_keeper::note_change(std::int64_t offset, const std::uint8_t* change, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (change[i] == 0) continue;
    const std::int64_t at = offset + static_cast<std::int64_t>(i);
    if (at < music_at_ || at >= music_end_) continue;
    if (at > music_at_) music_change_ = advance_music(music_change_, static_cast<std::uint64_t>(at - music_at_));
    music_change_ = crc16::arc_update_byte(music_change_, change[i]);
    music_at_ = at + 1;
  }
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

std::uint16_t checksum_keeper::advance_music(std::uint16_t crc, std::uint64_t count) {
  if (count >= TABLED_DISTANCES) return crc16::arc_advance(crc, count);
  if (!zero_run_tables_) zero_run_tables_ = std::make_unique<std::unique_ptr<zero_run_table>[]>(TABLED_DISTANCES);
  auto& table = zero_run_tables_[count];
  if (!table) {
    if (tables_made_ == MOST_TABLES) return crc16::arc_advance(crc, count);
    table = std::make_unique<zero_run_table>();
    ++tables_made_;
    const std::uint16_t power = crc16::arc_zero_bytes(count);
    for (unsigned v = 0; v < 256; ++v) {
      table->low[v] = crc16::arc_multiply(power, static_cast<std::uint16_t>(v));
      table->high[v] = crc16::arc_multiply(power, static_cast<std::uint16_t>(v << 8));
    }
  }
  return table->low[crc & 0xFFu] ^ table->high[crc >> 8];
}

std::uint16_t checksum_keeper::protected_bits_power(std::uint32_t bits) {
  if (bits >= protected_powers_.size()) return crc16::x_power_mod(16u + bits);
  std::uint16_t& power = protected_powers_[bits];
  if (power == 0) power = crc16::x_power_mod(16u + bits);
  return power;
}

}  // namespace tessik
