// SPDX-License-Identifier: MIT
#include "locate/trailing_tags.hpp"

#include <algorithm>
#include <string_view>

#include "locate/locate_mode.hpp"

namespace tessik {
namespace {

constexpr std::int64_t ID3V1_LENGTH = 128;
constexpr std::int64_t APE_FOOTER_LENGTH = 32;
constexpr std::int64_t APE_HEADER_LENGTH = 32;
constexpr std::uint32_t APE_HAS_HEADER = 1u << 31;

std::uint32_t little_endian32(const std::uint8_t* b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

bool starts_with(const std::uint8_t* b, std::string_view text) {
  return std::equal(text.begin(), text.end(), b,
                    [](char c, std::uint8_t byte) { return static_cast<std::uint8_t>(c) == byte; });
}

}  // namespace

std::int64_t trailing_tags_start(file_stream& stream, std::int64_t file_size, std::int64_t first_frame) {
  // The last bytes of the file: an APEv2 footer and an ID3v1 tag at most.
  constexpr std::int64_t TAIL = APE_FOOTER_LENGTH + ID3V1_LENGTH;
  const std::int64_t tail_start = std::max<std::int64_t>(0, file_size - TAIL);
  std::uint8_t tail[TAIL];
  // Read apart from the window, which the walk needs at the first frame.
  const read_result r = stream.read_leaving_window(tail_start, tail, TAIL);
  throw_if(r.error);
  const auto got = static_cast<std::int64_t>(r.count);
  const std::int64_t tail_end = std::min(tail_start + got, file_size);
  auto at = [&](std::int64_t offset) { return tail + (offset - tail_start); };

  std::int64_t start = tail_end;
  if (got >= ID3V1_LENGTH && starts_with(at(tail_end - ID3V1_LENGTH), "TAG")) start = tail_end - ID3V1_LENGTH;
  if (start - APE_FOOTER_LENGTH >= tail_start) {
    const std::uint8_t* footer = at(start - APE_FOOTER_LENGTH);
    if (starts_with(footer, "APETAGEX")) {
      // The size counts the items and the footer, not the header.
      const std::int64_t size = little_endian32(footer + 12);
      const bool header = (little_endian32(footer + 20) & APE_HAS_HEADER) != 0;
      const std::int64_t ape_start = start - size - (header ? APE_HEADER_LENGTH : 0);
      if (size >= APE_FOOTER_LENGTH && ape_start >= first_frame) start = ape_start;
    }
  }
  return start;
}

}  // namespace tessik
