// SPDX-License-Identifier: MIT
// The byte length of an MPEG audio frame, from its header word alone.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/header_view.hpp"

namespace tessik {

// What frame_length gives for a header from which no length follows.
inline constexpr std::int32_t NO_FRAME_LENGTH = -10;

namespace frame_tables {

// Entries that give no length: bitrate index 0 is the free format (the
// header does not carry the rate); bitrate index 15 and sampling-rate index
// 3 are reserved.
inline constexpr std::int32_t FREE_FORMAT = 0;
inline constexpr std::int32_t RESERVED = -1;

// kbit/s by bitrate index.
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER1 = {FREE_FORMAT, 32,  64,  96,  128, 160, 192, 224,
                                                              256,         288, 320, 352, 384, 416, 448, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER2 = {FREE_FORMAT, 32,  48,  56,  64,  80,  96,  112,
                                                              128,         160, 192, 224, 256, 320, 384, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER3 = {FREE_FORMAT, 32,  40,  48,  56,  64,  80,  96,
                                                              112,         128, 160, 192, 224, 256, 320, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG2_LAYER1 = {FREE_FORMAT, 32,  48,  56,  64,  80,  96,  112,
                                                              128,         144, 160, 176, 192, 224, 256, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG2_LAYER23 = {FREE_FORMAT, 8,  16, 24,  32,  40,  48,  56,
                                                               64,          80, 96, 112, 128, 144, 160, RESERVED};

// Hz by sampling-rate index.
inline constexpr std::array<std::int32_t, 4> MPEG1_RATES = {44100, 48000, 32000, RESERVED};
inline constexpr std::array<std::int32_t, 4> MPEG2_RATES = {22050, 24000, 16000, RESERVED};
inline constexpr std::array<std::int32_t, 4> MPEG25_RATES = {11025, 12000, 8000, RESERVED};

}  // namespace frame_tables

// The reserved version code 1 is measured by the MPEG 2.5 rules.
constexpr bool mpeg25_rules(const header_view& h) {
  return h.version == mpeg_version::mpeg25 || h.version == mpeg_version::reserved;
}

// Hz, or RESERVED.
constexpr std::int32_t sampling_rate(const header_view& h) {
  using namespace frame_tables;
  const auto& rates = h.version == mpeg_version::mpeg1   ? MPEG1_RATES
                      : h.version == mpeg_version::mpeg2 ? MPEG2_RATES
                                                         : MPEG25_RATES;
  return rates[h.sampling_index];
}

// kbit/s, or FREE_FORMAT or RESERVED; RESERVED too for the reserved layer
// under the MPEG-1 and MPEG-2 rules. MPEG 2.5 has one column for every
// layer code, the reserved one included.
constexpr std::int32_t bitrate(const header_view& h) {
  using namespace frame_tables;
  if (mpeg25_rules(h)) return MPEG2_LAYER23[h.bitrate_index];
  if (h.layer == mpeg_layer::reserved) return RESERVED;
  const bool mpeg1 = h.version == mpeg_version::mpeg1;
  switch (h.layer) {
    case mpeg_layer::layer1: return (mpeg1 ? MPEG1_LAYER1 : MPEG2_LAYER1)[h.bitrate_index];
    case mpeg_layer::layer2: return (mpeg1 ? MPEG1_LAYER2 : MPEG2_LAYER23)[h.bitrate_index];
    default: return (mpeg1 ? MPEG1_LAYER3 : MPEG2_LAYER23)[h.bitrate_index];
  }
}

// The length rule itself; frame_length below is the same rule tabulated.
constexpr std::int32_t compute_frame_length(header_word w) {
  using namespace frame_tables;
  const header_view h = header_view::of(w);
  const std::int32_t rate = sampling_rate(h);
  const std::int32_t kbps = bitrate(h);
  if (rate == RESERVED || kbps == RESERVED || kbps == FREE_FORMAT) return NO_FRAME_LENGTH;
  const std::int32_t padding = h.padding ? 1 : 0;

  // Multiply first, then divide once: 144000 x 128 / 44100 is 417.
  if (!mpeg25_rules(h) && h.layer == mpeg_layer::layer1) {
    return (12000 * kbps / rate + padding) * 4;  // Layer I slots are 4 bytes
  }
  if (h.version == mpeg_version::mpeg1 || (h.version == mpeg_version::mpeg2 && h.layer == mpeg_layer::layer2)) {
    return 144000 * kbps / rate + padding;
  }
  return 72000 * kbps / rate + padding;
}

// The samples of each channel that a frame holds, by the rules that measure
// its length: 384 for Layer I, 1152 for Layer II and for Layer III of MPEG-1,
// 576 for Layer III of MPEG-2 and for every layer code of MPEG 2.5, which is
// measured as its Layer III. The length is samples / 8 x bitrate / rate.
constexpr std::int32_t samples_per_frame(const header_view& h) {
  if (!mpeg25_rules(h) && h.layer == mpeg_layer::layer1) return 384;
  if (h.version == mpeg_version::mpeg1 || (h.version == mpeg_version::mpeg2 && h.layer == mpeg_layer::layer2)) {
    return 1152;
  }
  return 576;
}

namespace frame_tables {

// The length depends on two runs of header bits only: layer and version,
// and padding, sampling rate and bitrate.
inline constexpr header_field LENGTH_LOW_RUN{fields::LAYER.shift, fields::LAYER.width + fields::VERSION.width};
inline constexpr header_field LENGTH_HIGH_RUN{
    fields::PADDING.shift, fields::PADDING.width + fields::SAMPLING_RATE.width + fields::BITRATE.width};
static_assert(fields::VERSION.shift == fields::LAYER.shift + fields::LAYER.width &&
              fields::SAMPLING_RATE.shift == fields::PADDING.shift + fields::PADDING.width &&
              fields::BITRATE.shift == fields::SAMPLING_RATE.shift + fields::SAMPLING_RATE.width);
// Every header bit that the length depends on.
inline constexpr header_word LENGTH_BITS = LENGTH_LOW_RUN.mask() | LENGTH_HIGH_RUN.mask();

constexpr std::uint32_t length_index(header_word w) {
  return LENGTH_LOW_RUN.of(w) | LENGTH_HIGH_RUN.of(w) << LENGTH_LOW_RUN.width;
}

inline constexpr std::uint32_t LENGTH_INDEXES = 1u << (LENGTH_LOW_RUN.width + LENGTH_HIGH_RUN.width);

// The header with frame sync and the bits of a length index, and no other.
constexpr header_word header_of_length_index(std::uint32_t i) {
  return SYNC_MASK | (i & ((1u << LENGTH_LOW_RUN.width) - 1)) << LENGTH_LOW_RUN.shift |
         (i >> LENGTH_LOW_RUN.width) << LENGTH_HIGH_RUN.shift;
}

inline constexpr auto LENGTHS = [] {
  std::array<std::int16_t, LENGTH_INDEXES> lengths{};
  for (std::uint32_t i = 0; i < lengths.size(); ++i) {
    lengths[i] = static_cast<std::int16_t>(compute_frame_length(header_of_length_index(i)));
  }
  return lengths;
}();

}  // namespace frame_tables

// Bytes from this header's first byte to the next header's first byte (at
// least 24), or NO_FRAME_LENGTH. The flag fields, the protection bit, mode and
// mode extension take no part, so editing flags never moves a frame boundary.
// A table lookup: the frame walk asks once per frame.
constexpr std::int32_t frame_length(header_word w) { return frame_tables::LENGTHS[frame_tables::length_index(w)]; }

}  // namespace tessik
