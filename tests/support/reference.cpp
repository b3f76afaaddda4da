// SPDX-License-Identifier: MIT
#include "support/reference.hpp"

#include <algorithm>
#include <array>

namespace tessik::test::reference {
namespace {

constexpr int MPEG1 = 3, MPEG2 = 2, RESERVED_VERSION = 1, MPEG25 = 0;
constexpr int SINGLE_CHANNEL = 3, JOINT_STEREO = 1;

// kbit/s by bitrate index 1 to 14; index 0 (free format) and 15 have none.
constexpr std::array<int, 15> MPEG1_LAYER1_KBPS = {0,   32,  64,  96,  128, 160, 192, 224,
                                                   256, 288, 320, 352, 384, 416, 448};
constexpr std::array<int, 15> MPEG1_LAYER2_KBPS = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 15> MPEG1_LAYER3_KBPS = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// The lower sampling rates (MPEG-2 and MPEG 2.5).
constexpr std::array<int, 15> LOW_RATE_LAYER1_KBPS = {0,   32,  48,  56,  64,  80,  96, 112,
                                                      128, 144, 160, 176, 192, 224, 256};
constexpr std::array<int, 15> LOW_RATE_LAYER23_KBPS = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// MPEG-1's rates; MPEG-2 has their halves, MPEG 2.5 their quarters.
constexpr std::array<int, 3> MPEG1_RATES = {44100, 48000, 32000};

bool mpeg25_rules(const header_fields& h) { return h.version == MPEG25 || h.version == RESERVED_VERSION; }

int sampling_rate(const header_fields& h) {
  const int divisor = h.version == MPEG1 ? 1 : h.version == MPEG2 ? 2 : 4;
  return MPEG1_RATES[static_cast<std::size_t>(h.sampling_index)] / divisor;
}

int kbps(const header_fields& h) {
  const auto i = static_cast<std::size_t>(h.bitrate_index);
  if (mpeg25_rules(h)) return LOW_RATE_LAYER23_KBPS[i];
  if (h.version == MPEG1) {
    return (h.layer == 1 ? MPEG1_LAYER1_KBPS : h.layer == 2 ? MPEG1_LAYER2_KBPS : MPEG1_LAYER3_KBPS)[i];
  }
  return (h.layer == 1 ? LOW_RATE_LAYER1_KBPS : LOW_RATE_LAYER23_KBPS)[i];
}

// Bytes of Layer III side information: MPEG-1 17 for one channel and 32 for
// two, the lower sampling rates 9 and 17. The reserved version is read as
// MPEG 2.5 here too, for where an Info tag would stand; what its CRC covers
// is not defined.
std::size_t side_information_bytes(const header_fields& h) {
  const bool mono = h.mode == SINGLE_CHANNEL;
  if (h.version == MPEG1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

int channels(const header_fields& h) { return h.mode == SINGLE_CHANNEL ? 1 : 2; }

// The first subband that joint stereo codes for both channels at once; in
// the other modes every subband has a field per channel.
int joint_bound(const header_fields& h, int subbands) {
  return h.mode == JOINT_STEREO ? std::min(subbands, 4 + 4 * h.mode_extension) : subbands;
}

// Layer II bit allocation: the width of each subband's allocation field,
// given as runs of (subbands, width). ISO/IEC 11172-3 tables B.2a to B.2d,
// and ISO/IEC 13818-3 table B.1 for the lower sampling rates.
struct allocation_runs {
  std::array<std::array<int, 2>, 3> runs;
};
constexpr allocation_runs TABLE_B2A = {{{{11, 4}, {12, 3}, {4, 2}}}};       // 27 subbands
constexpr allocation_runs TABLE_B2B = {{{{11, 4}, {12, 3}, {7, 2}}}};       // 30 subbands
constexpr allocation_runs TABLE_B2C = {{{{2, 4}, {6, 3}, {0, 0}}}};         // 8 subbands
constexpr allocation_runs TABLE_B2D = {{{{2, 4}, {10, 3}, {0, 0}}}};        // 12 subbands
constexpr allocation_runs TABLE_LOW_RATES = {{{{4, 4}, {7, 3}, {19, 2}}}};  // 30 subbands

int subbands_of(const allocation_runs& table) {
  int subbands = 0;
  for (const auto& [count, width] : table.runs) subbands += count;
  return subbands;
}

int width_of(const allocation_runs& table, int subband) {
  for (const auto& [count, width] : table.runs) {
    if (subband < count) return width;
    subband -= count;
  }
  return 0;
}

// Which table a frame uses, by its sampling rate and its bitrate per
// channel, as 11172-3 lists them. A bitrate that the mode does not allow
// (32, 48, 56 and 80 kbit/s for two channels, 224 and more for one) chooses
// none.
std::optional<allocation_runs> layer2_table(const header_fields& h) {
  if (h.version != MPEG1) return TABLE_LOW_RATES;
  const int per_channel = kbps(h) / channels(h);
  const int rate = sampling_rate(h);
  constexpr std::array<int, 10> LISTED = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192};
  if (kbps(h) % channels(h) != 0 || std::find(LISTED.begin(), LISTED.end(), per_channel) == LISTED.end()) {
    return std::nullopt;
  }
  if (per_channel <= 48) return rate == 32000 ? TABLE_B2D : TABLE_B2C;
  if (rate == 48000 || per_channel <= 80) return TABLE_B2A;
  return TABLE_B2B;
}

// Bits of a frame from the byte after the CRC word on, most significant first.
class bits_after_crc_word {
 public:
  explicit bits_after_crc_word(byte_view frame) : frame_(frame) {}
  std::optional<unsigned> take(int width) {
    unsigned value = 0;
    for (int i = 0; i < width; ++i, ++position_) {
      const std::size_t byte = 6 + position_ / 8;
      if (byte >= frame_.size()) return std::nullopt;
      value = value << 1 | ((frame_[byte] >> (7 - position_ % 8)) & 1u);
    }
    return value;
  }
  std::size_t position() const { return position_; }

 private:
  byte_view frame_;
  std::size_t position_ = 0;
};

std::optional<std::size_t> layer2_protected_bits(byte_view frame, const header_fields& h) {
  if (h.bitrate_index == 0 || h.bitrate_index == 15 || h.sampling_index == 3) return std::nullopt;
  const auto table = layer2_table(h);
  if (!table) return std::nullopt;
  const int subbands = subbands_of(*table);
  const int bound = joint_bound(h, subbands);
  bits_after_crc_word bits(frame);
  std::size_t scfsi_bits = 0;
  for (int sb = 0; sb < subbands; ++sb) {
    // Below the bound an allocation per channel; from it on one for both,
    // but each channel still has its scale-factor selection.
    const int fields = sb < bound ? channels(h) : 1;
    for (int f = 0; f < fields; ++f) {
      const auto allocation = bits.take(width_of(*table, sb));
      if (!allocation) return std::nullopt;
      if (*allocation != 0) scfsi_bits += 2 * static_cast<std::size_t>(sb < bound ? 1 : channels(h));
    }
  }
  return bits.position() + scfsi_bits;
}

// One CRC-16 register with polynomial 0x8005, fed a bit at a time.
struct crc_register {
  std::uint16_t value;
  void feed(unsigned bit) {
    const bool top = ((value >> 15) ^ bit) & 1u;
    value = static_cast<std::uint16_t>(value << 1);
    if (top) value ^= 0x8005;
  }
  void feed_msb_first(std::uint8_t byte) {
    for (int i = 7; i >= 0; --i) feed(byte >> i);
  }
};

std::uint32_t big_endian(byte_view b, std::size_t at, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = v << 8 | b[at + i];
  return v;
}

}  // namespace

bool has_sync(byte_view header) { return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0; }

header_fields fields_of(byte_view b) {
  return {(b[1] >> 3) & 3, ((b[1] >> 1) & 3) == 0 ? 0 : 4 - ((b[1] >> 1) & 3),
          (b[1] & 1) == 0, b[2] >> 4,
          (b[2] >> 2) & 3, ((b[2] >> 1) & 1) != 0,
          b[2] & 1,        b[3] >> 6,
          (b[3] >> 4) & 3, (b[3] >> 3) & 1,
          (b[3] >> 2) & 1, b[3] & 3};
}

int flag_code(const header_fields& h) { return 16 * h.private_bit + 8 * h.copyright + 4 * h.original + h.emphasis; }

std::optional<std::size_t> frame_length(byte_view header) {
  const header_fields h = fields_of(header);
  if (h.bitrate_index == 0 || h.bitrate_index == 15 || h.sampling_index == 3) return std::nullopt;
  if (h.layer == 0 && !mpeg25_rules(h)) return std::nullopt;
  const std::int64_t bits_per_second = 1000 * kbps(h);
  const std::int64_t rate = sampling_rate(h);
  const std::int64_t padding = h.padding ? 1 : 0;
  if (h.layer == 1 && !mpeg25_rules(h)) {
    // 384 samples in slots of 4 bytes; padding adds a slot.
    return static_cast<std::size_t>((384 / 32 * bits_per_second / rate + padding) * 4);
  }
  // A byte slot each.
  return static_cast<std::size_t>(samples_per_frame(h) / 8 * bits_per_second / rate + padding);
}

int samples_per_frame(const header_fields& h) {
  if (h.layer == 1 && !mpeg25_rules(h)) return 384;
  // 1152, but 576 for Layer III at the lower sampling rates, and for all of MPEG 2.5.
  return h.version == MPEG1 || (h.version == MPEG2 && h.layer == 2) ? 1152 : 576;
}

std::optional<int> sampling_rate_hz(const header_fields& h) {
  if (h.sampling_index == 3) return std::nullopt;
  return sampling_rate(h);
}

std::optional<int> bitrate_kbps(byte_view header) {
  if (!frame_length(header)) return std::nullopt;
  return kbps(fields_of(header));
}

std::vector<std::size_t> frame_offsets(byte_view file, std::size_t first) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = first; at + 4 <= file.size();) {
    const byte_view header = file.subspan(at, 4);
    const auto length = frame_length(header);
    if (!has_sync(header) || !length) break;
    offsets.push_back(at);
    at += *length;
  }
  return offsets;
}

byte_view frame_at(byte_view file, std::size_t at) {
  const byte_view rest = file.subspan(std::min(at, file.size()));
  if (rest.size() < 4) return rest;
  return rest.first(std::min(rest.size(), frame_length(rest).value_or(4)));
}

std::uint16_t crc16_msb_first(std::uint16_t init, byte_view data) {
  crc_register crc{init};
  for (const std::uint8_t byte : data) crc.feed_msb_first(byte);
  return crc.value;
}

std::uint16_t frame_crc(byte_view frame, std::size_t protected_bits) {
  crc_register crc{0xFFFF};
  crc.feed_msb_first(frame[2]);
  crc.feed_msb_first(frame[3]);
  for (std::size_t i = 0; i < protected_bits; ++i) crc.feed(frame[6 + i / 8] >> (7 - i % 8));
  return crc.value;
}

std::optional<std::size_t> protected_bits(byte_view frame) {
  if (frame.size() < 6) return std::nullopt;
  const header_fields h = fields_of(frame);
  if (h.layer == 0 || h.version == RESERVED_VERSION || (h.version == MPEG25 && h.layer != 3)) return std::nullopt;
  std::optional<std::size_t> bits;
  if (h.layer == 3) {
    bits = 8 * side_information_bytes(h);
  } else if (h.layer == 1) {
    // A 4-bit allocation per subband and channel, one for both from the bound on.
    const int bound = joint_bound(h, 32);
    bits = static_cast<std::size_t>(4 * (bound * channels(h) + (32 - bound)));
  } else {
    bits = layer2_protected_bits(frame, h);
  }
  if (!bits || 6 + (*bits + 7) / 8 > frame.size()) return std::nullopt;
  return bits;
}

std::uint16_t stored_crc(byte_view frame) { return static_cast<std::uint16_t>(big_endian(frame, 4, 2)); }

std::optional<bool> frame_crc_matches(byte_view frame) {
  if (frame.size() < 6 || !fields_of(frame).crc_word) return std::nullopt;
  const auto bits = protected_bits(frame);
  if (!bits) return std::nullopt;
  return frame_crc(frame, *bits) == stored_crc(frame);
}

std::uint16_t crc16_arc(byte_view data) {
  crc_register crc{0};
  for (const std::uint8_t byte : data) {
    for (int i = 0; i < 8; ++i) crc.feed(byte >> i);
  }
  std::uint16_t reflected = 0;
  for (int i = 0; i < 16; ++i) reflected = static_cast<std::uint16_t>(reflected | ((crc.value >> i) & 1u) << (15 - i));
  return reflected;
}

bool holds_xing_id(byte_view frame) {
  if (frame.size() < 4 || !has_sync(frame)) return false;
  const header_fields h = fields_of(frame);
  if (h.layer != 3) return false;
  const std::size_t at = 4 + side_information_bytes(h);
  if (at + 8 > frame.size()) return false;
  const byte_view id = frame.subspan(at, 4);
  const std::array<std::uint8_t, 4> xing = {'X', 'i', 'n', 'g'}, info = {'I', 'n', 'f', 'o'};
  return std::equal(id.begin(), id.end(), xing.begin()) || std::equal(id.begin(), id.end(), info.begin());
}

std::vector<std::size_t> info_tag_frames(byte_view file, std::size_t first) {
  std::vector<std::size_t> out;
  for (const std::size_t at : frame_offsets(file, first)) {
    if (find_info_tag(frame_at(file, at))) out.push_back(at);
  }
  return out;
}

std::optional<info_tag> find_info_tag(byte_view frame) {
  if (!holds_xing_id(frame)) return std::nullopt;
  info_tag tag{};
  tag.at = 4 + side_information_bytes(fields_of(frame));
  tag.flags = big_endian(frame, tag.at + 4, 4);
  // Frame count, byte count, table of contents, quality.
  const std::array<std::size_t, 4> field_lengths = {4, 4, 100, 4};
  tag.extension = tag.at + 8;
  for (std::size_t i = 0; i < field_lengths.size(); ++i) {
    if ((tag.flags >> i) & 1u) tag.extension += field_lengths[i];
  }
  if (tag.end() > frame.size()) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (frame[tag.extension + i] < 0x20 || frame[tag.extension + i] > 0x7E) return std::nullopt;
  }
  tag.music_length = big_endian(frame, tag.music_length_at(), 4);
  tag.music_crc = static_cast<std::uint16_t>(big_endian(frame, tag.music_crc_at(), 2));
  tag.tag_crc = static_cast<std::uint16_t>(big_endian(frame, tag.tag_crc_at(), 2));
  return tag;
}

bool tag_crc_verifies(byte_view frame, const info_tag& tag) {
  return crc16_arc(frame.first(tag.tag_crc_at())) == tag.tag_crc;
}

std::optional<std::uint16_t> music_crc(byte_view file, std::size_t first, const info_tag& tag) {
  if (first + 4 > file.size()) return std::nullopt;
  const auto length = frame_length(file.subspan(first));
  if (!length) return std::nullopt;
  const std::size_t begin = first + *length, end = first + tag.music_length;
  if (end > file.size() || end < begin) return std::nullopt;
  return crc16_arc(file.subspan(begin, end - begin));
}

bool info_tag_verifies(byte_view file, std::size_t first) {
  const byte_view frame = frame_at(file, first);
  const auto tag = find_info_tag(frame);
  return tag && tag_crc_verifies(frame, *tag) && music_crc(file, first, *tag) == tag->music_crc;
}

}  // namespace tessik::test::reference
