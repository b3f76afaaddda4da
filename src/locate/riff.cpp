// SPDX-License-Identifier: MIT
#include "locate/riff.hpp"

#include "common/failure.hpp"

namespace tessik {
namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_MPEG_LAYER3 = 85;

[[noreturn]] void reject(failure_kind kind) { fail({kind, 0}); }

// The data chunk's size field: skipped in report mode, read in update mode.
std::int64_t data_chunk_size(file_cursor& at, locate_mode mode) {
  if (mode == locate_mode::report) {
    at.skip(4);
    return 0;
  }
  std::uint8_t b[4];
  at.read(b, 4);
  return static_cast<std::int64_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t walk_rmp3(file_cursor& at, locate_mode mode, findings& found) {
  if (!at.read_four_cc().is("data")) reject(failure_kind::unknown_rmp3_chunk);
  found.container = container_kind::rmp3;
  return data_chunk_size(at, mode);
}

std::int64_t walk_wave(file_cursor& at, locate_mode mode, findings& found) {
  found.container = container_kind::wave;

  at.skip(8);  // format chunk identifier and size
  std::uint8_t tag[2];
  const bool tag_complete = at.read(tag, 2) == 2;
  const auto format_tag = static_cast<std::uint16_t>(tag[0] | tag[1] << 8);
  if (tag_complete && format_tag == FORMAT_PCM) reject(failure_kind::real_pcm);
  if (!tag_complete || format_tag != FORMAT_MPEG_LAYER3) reject(failure_kind::unknown_wave_format);
  found.mpeg_audio = true;

  at.skip(14);  // channels, rate, byte rate, alignment, bits
  std::uint8_t extra[2];
  at.read(extra, 2);
  at.skip(extra[0] | extra[1] << 8);

  const four_cc chunk = at.read_four_cc();
  if (chunk.is("data")) {
    found.fact = fact_chunk::absent;
    return data_chunk_size(at, mode);
  }
  if (!chunk.is("fact")) reject(failure_kind::unknown_wave_chunk);
  found.fact = fact_chunk::present;
  // The fact chunk is taken to hold its usual 4 bytes.
  at.skip(8);
  if (!at.read_four_cc().is("data")) reject(failure_kind::unknown_wave_chunk);
  return data_chunk_size(at, mode);
}

}  // namespace

std::int64_t walk_riff_container(file_cursor& at, locate_mode mode, findings& found) {
  at.skip(4);  // the RIFF size is not used
  const four_cc form = at.read_four_cc();
  if (form.is("RMP3")) return walk_rmp3(at, mode, found);
  if (form.is("WAVE")) return walk_wave(at, mode, found);
  reject(failure_kind::unknown_riff_form);
}

}  // namespace tessik
