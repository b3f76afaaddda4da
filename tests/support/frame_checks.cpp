// SPDX-License-Identifier: MIT
#include "support/frame_checks.hpp"

#include <algorithm>
#include <string>

#include "mpeg/frame_length.hpp"

namespace tessik::test {

std::vector<std::size_t> frame_offsets_from(const bytes& file, std::size_t first) {
  std::vector<std::size_t> offsets;
  for (std::size_t at = first; at + 4 <= file.size();) {
    const header_word w = header_word_from_bytes({file[at], file[at + 1], file[at + 2], file[at + 3]});
    const std::int32_t length = frame_length(w);
    if (!has_frame_sync(w) || length < 0) break;
    offsets.push_back(at);
    at += static_cast<std::size_t>(length);
  }
  return offsets;
}

std::uint16_t frame_crc(const bytes& file, std::size_t frame, std::size_t protected_bytes) {
  std::uint16_t crc = 0xFFFF;
  auto feed = [&crc](std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
      crc = static_cast<std::uint16_t>(crc << 1);
      if (top) crc ^= 0x8005;
    }
  };
  feed(file[frame + 2]);
  feed(file[frame + 3]);
  for (std::size_t i = 0; i < protected_bytes; ++i) feed(file[frame + 6 + i]);
  return crc;
}

std::optional<bool> layer3_crc_matches(const bytes& file, std::size_t frame) {
  const std::uint8_t b1 = file[frame + 1], b3 = file[frame + 3];
  const bool layer3 = ((b1 >> 1) & 3) == 1;
  const bool protected_frame = (b1 & 1) == 0;
  if (!layer3 || !protected_frame) return std::nullopt;
  const bool mpeg1 = ((b1 >> 3) & 3) == 3;
  const bool mono = (b3 >> 6) == 3;
  const std::size_t side_info = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  if (frame + 6 + side_info > file.size()) return std::nullopt;
  return frame_crc(file, frame, side_info) == (file[frame + 4] << 8 | file[frame + 5]);
}

std::string frames_whole(const bytes& original, const bytes& complete, const bytes& after, std::size_t first,
                         std::size_t page) {
  if (after.size() != original.size()) return "the file's length changed";
  for (const std::size_t frame : frame_offsets_from(original, first)) {
    if (page != 0 && (frame + 2) / page != (frame + 5) / page) continue;
    // Header bytes 2 and 3 and the CRC word after them.
    const auto end = static_cast<std::ptrdiff_t>(std::min(frame + 6, after.size()));
    const auto begin = static_cast<std::ptrdiff_t>(frame + 2);
    const bool old = std::equal(after.begin() + begin, after.begin() + end, original.begin() + begin);
    const bool now = std::equal(after.begin() + begin, after.begin() + end, complete.begin() + begin);
    if (!old && !now) return "the frame at " + std::to_string(frame) + " is torn";
  }
  return "";
}

std::string crcs_still_match(const bytes& original, const bytes& file, std::size_t first) {
  for (const std::size_t frame : frame_offsets_from(original, first)) {
    if (layer3_crc_matches(original, frame) == true && layer3_crc_matches(file, frame) != true) {
      return "the CRC of the frame at " + std::to_string(frame) + " no longer matches";
    }
  }
  return "";
}

bytes long_stream(const bytes& stream, std::size_t size) {
  const std::vector<std::size_t> frames = frame_offsets_from(stream, 0);
  const auto first_end = static_cast<std::ptrdiff_t>(frames.at(1));
  // Whole frames only, so that the copies join frame to frame.
  const std::size_t last = frames.back();
  const auto last_length = static_cast<std::size_t>(
      frame_length(header_word_from_bytes({stream[last], stream[last + 1], stream[last + 2], stream[last + 3]})));
  const auto frames_end =
      static_cast<std::ptrdiff_t>(last + last_length <= stream.size() ? last + last_length : last);
  bytes out(stream.begin(), stream.begin() + first_end);
  out.reserve(size + static_cast<std::size_t>(frames_end));
  while (out.size() < size) out.insert(out.end(), stream.begin() + first_end, stream.begin() + frames_end);
  return out;
}

}  // namespace tessik::test
