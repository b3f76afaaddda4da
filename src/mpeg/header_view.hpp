// SPDX-License-Identifier: MIT
// The header word decoded once into named fields, for everything that
// measures a frame or finds what it holds: the frame length, the side
// information, what the CRC covers, where an Info tag stands.
#pragma once

#include <cstdint>

#include "mpeg/header_word.hpp"

namespace tessik {

// By version code.
enum class mpeg_version : std::uint8_t { mpeg25, reserved, mpeg2, mpeg1 };
// By layer code.
enum class mpeg_layer : std::uint8_t { reserved, layer3, layer2, layer1 };
// By channel mode.
enum class channel_mode : std::uint8_t { stereo, joint_stereo, dual_channel, single_channel };

struct header_view {
  mpeg_version version;
  mpeg_layer layer;
  bool crc;  // a CRC word follows the header
  std::uint8_t bitrate_index;
  std::uint8_t sampling_index;
  bool padding;
  bool private_bit;
  channel_mode mode;
  std::uint8_t mode_extension;
  bool copyright;
  bool original;
  std::uint8_t emphasis;

  static constexpr header_view of(header_word w) {
    return {static_cast<mpeg_version>(fields::VERSION.of(w)),
            static_cast<mpeg_layer>(fields::LAYER.of(w)),
            fields::NO_CRC.of(w) == 0,
            static_cast<std::uint8_t>(fields::BITRATE.of(w)),
            static_cast<std::uint8_t>(fields::SAMPLING_RATE.of(w)),
            fields::PADDING.of(w) != 0,
            fields::PRIVATE.of(w) != 0,
            static_cast<channel_mode>(fields::CHANNEL_MODE.of(w)),
            static_cast<std::uint8_t>(fields::MODE_EXTENSION.of(w)),
            fields::COPYRIGHT.of(w) != 0,
            fields::ORIGINAL.of(w) != 0,
            static_cast<std::uint8_t>(fields::EMPHASIS.of(w))};
  }

  constexpr int channels() const { return mode == channel_mode::single_channel ? 1 : 2; }
  // The subbands of joint stereo that carry both channels apart: 4, 8, 12
  // or 16 by the mode extension; all of them otherwise.
  constexpr int stereo_bound(int subbands) const {
    return mode == channel_mode::joint_stereo ? 4 + 4 * mode_extension : subbands;
  }
};

// Bytes of Layer III side information after the header and CRC word: 17 or
// 32 for MPEG-1, 9 or 17 for the others, the smaller for a single channel.
constexpr std::size_t layer3_side_info_length(const header_view& h) {
  const bool mono = h.mode == channel_mode::single_channel;
  return h.version == mpeg_version::mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

}  // namespace tessik
