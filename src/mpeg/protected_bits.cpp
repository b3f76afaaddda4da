// SPDX-License-Identifier: MIT
#include "mpeg/protected_bits.hpp"

#include <array>

#include "mpeg/frame_length.hpp"

namespace tessik {
namespace {

// Layer II bit allocation: the width of each subband's allocation field, by
// table. ISO/IEC 11172-3 Annex B tables B.2a to B.2d, then the table of
// ISO/IEC 13818-3 for the lower sampling rates.
struct allocation_table {
  int subbands;
  std::array<std::uint8_t, 30> widths;
};
constexpr std::array<allocation_table, 5> ALLOCATION_TABLES = {{
    {27, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2}},           // B.2a
    {30, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}},  // B.2b
    {8, {4, 4, 3, 3, 3, 3, 3, 3}},                                                                     // B.2c
    {12, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},                                                        // B.2d
    {30, {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},  // 13818-3
}};

// Chosen by the bit rate per channel and the sampling rate (11172-3 B.2).
const allocation_table& layer2_table(bool mpeg1, int bitrate, int channels, int rate) {
  if (!mpeg1) return ALLOCATION_TABLES[4];
  const int per_channel = bitrate / channels;
  if ((rate == 48000 && per_channel >= 56) || (per_channel >= 56 && per_channel <= 80)) return ALLOCATION_TABLES[0];
  if (rate != 48000 && per_channel >= 96) return ALLOCATION_TABLES[1];
  if (rate != 32000 && per_channel <= 48) return ALLOCATION_TABLES[2];
  return ALLOCATION_TABLES[3];
}

class bit_reader {
 public:
  bit_reader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
  // Nothing when the field runs past the data.
  std::optional<unsigned> read(unsigned width) {
    if (position_ + width > bits_) return std::nullopt;
    unsigned value = 0;
    for (unsigned i = 0; i < width; ++i, ++position_) {
      value = value << 1 | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
    }
    return value;
  }
  std::size_t position() const { return position_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t position_ = 0;
};

std::optional<std::uint32_t> layer2_bits(const header_view& h, const std::uint8_t* after_crc, std::size_t available) {
  const std::int32_t kbps = bitrate(h);
  const std::int32_t rate = sampling_rate(h);
  if (kbps == frame_tables::FREE_FORMAT || kbps == frame_tables::RESERVED || rate == frame_tables::RESERVED) {
    return std::nullopt;
  }
  const int channels = h.channels();
  const allocation_table& table = layer2_table(h.version == mpeg_version::mpeg1, kbps, channels, rate);
  const int bound = std::min(table.subbands, h.stereo_bound(table.subbands));

  bit_reader bits(after_crc, available);
  unsigned allocated = 0;  // subband and channel pairs with an allocation
  for (int sb = 0; sb < table.subbands; ++sb) {
    // Below the bound each channel has its field; above it one is shared.
    const int fields = sb < bound ? channels : 1;
    for (int f = 0; f < fields; ++f) {
      const auto allocation = bits.read(table.widths[static_cast<std::size_t>(sb)]);
      if (!allocation) return std::nullopt;
      if (*allocation != 0) allocated += sb < bound ? 1 : static_cast<unsigned>(channels);
    }
  }
  const std::size_t total = bits.position() + 2 * allocated;  // 2 scfsi bits each
  if ((total + 7) / 8 > available) return std::nullopt;
  return static_cast<std::uint32_t>(total);
}

}  // namespace

std::optional<std::uint32_t> crc_protected_bits(const header_view& h, const std::uint8_t* after_crc,
                                                std::size_t available) {
  if (h.version == mpeg_version::reserved || h.layer == mpeg_layer::reserved) return std::nullopt;
  // MPEG 2.5 defines Layer III only.
  if (h.version == mpeg_version::mpeg25 && h.layer != mpeg_layer::layer3) return std::nullopt;

  std::uint32_t bits = 0;
  switch (h.layer) {
    case mpeg_layer::layer2: return layer2_bits(h, after_crc, available);
    case mpeg_layer::layer3: bits = static_cast<std::uint32_t>(8 * layer3_side_info_length(h)); break;
    default: {
      // Layer I: a 4-bit allocation per subband and channel, one for both
      // channels above the joint stereo bound.
      const int bound = h.stereo_bound(32);
      bits = static_cast<std::uint32_t>(4 * (bound * h.channels() + (32 - bound)));
    }
  }
  if ((bits + 7) / 8 > available) return std::nullopt;
  return bits;
}

}  // namespace tessik
