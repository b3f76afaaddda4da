// SPDX-License-Identifier: MIT
#include "locate/riff.hpp"

#include <string_view>

#include "common/exit_status.hpp"
#include "common/stop_run.hpp"
#include "common/texts.hpp"

namespace tessik {
namespace {

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_MPEG_LAYER3 = 85;

[[noreturn]] void reject(console& con, std::string_view message, int status) {
  con.err(message);
  throw stop_run{status};
}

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

std::int64_t walk_rmp3(file_cursor& at, locate_mode mode, console& con) {
  if (!at.read_four_cc().is("data")) reject(con, texts::UNKNOWN_RMP3_CHUNK, exit_status::UNKNOWN_RIFF);
  if (mode == locate_mode::report) con.out(texts::RIFF_MP3);
  return data_chunk_size(at, mode);
}

std::int64_t walk_wave(file_cursor& at, locate_mode mode, console& con) {
  const bool report = mode == locate_mode::report;
  if (report) con.out(texts::RIFF_WAVE);

  at.skip(8);  // format chunk identifier and size
  std::uint8_t tag[2];
  const bool tag_complete = at.read(tag, 2) == 2;
  const auto format_tag = static_cast<std::uint16_t>(tag[0] | tag[1] << 8);
  if (tag_complete && format_tag == FORMAT_PCM) reject(con, texts::REAL_PCM, exit_status::REAL_PCM);
  if (!tag_complete || format_tag != FORMAT_MPEG_LAYER3) {
    reject(con, texts::UNKNOWN_WAVE_FORMAT, exit_status::UNKNOWN_RIFF);
  }
  if (report) con.out(texts::MPEG_AUDIO);

  at.skip(14);  // channels, rate, byte rate, alignment, bits
  std::uint8_t extra[2];
  at.read(extra, 2);
  at.skip(extra[0] | extra[1] << 8);

  const four_cc chunk = at.read_four_cc();
  if (chunk.is("data")) {
    if (report) con.err(texts::NO_FACT);
    return data_chunk_size(at, mode);
  }
  if (!chunk.is("fact")) reject(con, texts::UNKNOWN_WAVE_CHUNK, exit_status::UNKNOWN_RIFF);
  if (report) con.out(texts::HAS_FACT);
  // The fact chunk is taken to hold its usual 4 bytes.
  at.skip(8);
  if (!at.read_four_cc().is("data")) reject(con, texts::UNKNOWN_WAVE_CHUNK, exit_status::UNKNOWN_RIFF);
  return data_chunk_size(at, mode);
}

}  // namespace

std::int64_t walk_riff_container(file_cursor& at, locate_mode mode, console& con) {
  at.skip(4);  // the RIFF size is not used
  const four_cc form = at.read_four_cc();
  if (form.is("RMP3")) return walk_rmp3(at, mode, con);
  if (form.is("WAVE")) return walk_wave(at, mode, con);
  reject(con, texts::UNKNOWN_RIFF, exit_status::UNKNOWN_RIFF);
}

}  // namespace tessik
