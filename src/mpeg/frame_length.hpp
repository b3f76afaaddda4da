// The byte length of an MPEG audio frame, from its header word alone.
#pragma once

#include <array>
#include <cstdint>

#include "mpeg/header_word.hpp"

namespace tessik {

// What frame_length gives for a header from which no length follows.
inline constexpr std::int32_t NO_FRAME_LENGTH = -10;

namespace frame_tables {

// Entries that give no length: bitrate index 0 is the free format (the
// header does not carry the rate), index 15 and sampling-rate index 3 are
// reserved.
inline constexpr std::int32_t FREE = 0;
inline constexpr std::int32_t RESERVED = 0;

// kbit/s by bitrate index.
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER1 = {
    FREE, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER2 = {
    FREE, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG1_LAYER3 = {
    FREE, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG2_LAYER1 = {
    FREE, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, RESERVED};
inline constexpr std::array<std::int32_t, 16> MPEG2_LAYER23 = {
    FREE, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, RESERVED};

// Hz by sampling-rate index.
inline constexpr std::array<std::int32_t, 4> MPEG1_RATES = {44100, 48000, 32000, RESERVED};
inline constexpr std::array<std::int32_t, 4> MPEG2_RATES = {22050, 24000, 16000, RESERVED};
inline constexpr std::array<std::int32_t, 4> MPEG25_RATES = {11025, 12000, 8000, RESERVED};

}  // namespace frame_tables

enum class mpeg_version { mpeg1, mpeg2, mpeg25 };

// Version code in bits 12 (high) and 11 (low): 3 MPEG-1, 2 MPEG-2, and 0 or
// the reserved 1 are measured as MPEG 2.5.
constexpr mpeg_version version_of(header_word w) {
  switch ((w >> 11) & 3u) {
    case 3: return mpeg_version::mpeg1;
    case 2: return mpeg_version::mpeg2;
    default: return mpeg_version::mpeg25;
  }
}

// Layer code in bits 9-10: 3 Layer I, 2 Layer II, 1 Layer III, 0 reserved.
constexpr int layer_code(header_word w) { return static_cast<int>((w >> 9) & 3u); }

// The length rule itself; frame_length below is the same rule tabulated.
constexpr std::int32_t compute_frame_length(header_word w) {
  using namespace frame_tables;
  const mpeg_version version = version_of(w);
  const auto rate_index = (w >> 18) & 3u;
  const auto bitrate_index = (w >> 20) & 15u;
  const auto padding = static_cast<std::int32_t>((w >> 17) & 1u);
  const int layer = layer_code(w);

  const auto& rates = version == mpeg_version::mpeg1   ? MPEG1_RATES
                      : version == mpeg_version::mpeg2 ? MPEG2_RATES
                                                       : MPEG25_RATES;
  const std::int32_t rate = rates[rate_index];
  if (rate == RESERVED) return NO_FRAME_LENGTH;

  // MPEG 2.5 uses one bitrate column and one formula for every layer code,
  // the reserved one included; the layer is not read.
  if (version != mpeg_version::mpeg25 && layer == 0) return NO_FRAME_LENGTH;

  const std::array<std::int32_t, 16>* column = &MPEG2_LAYER23;
  if (version == mpeg_version::mpeg1) {
    column = layer == 3 ? &MPEG1_LAYER1 : layer == 2 ? &MPEG1_LAYER2 : &MPEG1_LAYER3;
  } else if (version == mpeg_version::mpeg2 && layer == 3) {
    column = &MPEG2_LAYER1;
  }
  const std::int32_t bitrate = (*column)[bitrate_index];
  if (bitrate == FREE || bitrate == RESERVED) return NO_FRAME_LENGTH;

  // Multiply first, then divide once: 144000 x 128 / 44100 is 417.
  if (version != mpeg_version::mpeg25 && layer == 3) {
    return (12000 * bitrate / rate + padding) * 4;  // Layer I slots are 4 bytes
  }
  if (version == mpeg_version::mpeg1 || (version == mpeg_version::mpeg2 && layer == 2)) {
    return 144000 * bitrate / rate + padding;
  }
  return 72000 * bitrate / rate + padding;
}

namespace frame_tables {

// The length depends on 11 header bits only: layer and version (bits 9-12),
// padding, sampling-rate index and bitrate index (bits 17-23).
constexpr std::uint32_t length_index(header_word w) { return (w >> 9 & 0xFu) | (w >> 17 & 0x7Fu) << 4; }

inline constexpr auto LENGTHS = [] {
  std::array<std::int16_t, 2048> lengths{};
  for (std::uint32_t i = 0; i < lengths.size(); ++i) {
    const header_word w = 0xE0FFu | (i & 0xFu) << 9 | (i >> 4) << 17;
    lengths[i] = static_cast<std::int16_t>(compute_frame_length(w));
  }
  return lengths;
}();

}  // namespace frame_tables

// Bytes from this header's first byte to the next header's first byte (at
// least 24), or NO_FRAME_LENGTH. The flag fields, the protection bit, mode and
// mode extension take no part, so editing flags never moves a frame boundary.
// A table lookup: the frame walk asks once per frame.
constexpr std::int32_t frame_length(header_word w) {
  return frame_tables::LENGTHS[frame_tables::length_index(w)];
}

}  // namespace tessik
