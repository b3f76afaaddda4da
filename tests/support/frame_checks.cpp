// SPDX-License-Identifier: MIT
#include "support/frame_checks.hpp"

#include <algorithm>
#include <string>

#include "support/reference.hpp"

namespace tessik::test {

// Judges an edited file against its original and builds long streams to edit. The places to look
// at come from the original's frames, so damage in the edited file cannot move or hide a check.
// Some checks compare bytes and others work the CRCs out again through the reference; each stops
// at the first fault and returns it as text, or an empty string when there is none.
std::string frames_whole(const bytes& original, const bytes& complete, const bytes& after, std::size_t first,
                         std::size_t page) {
  if (after.size() != original.size()) return "the file's length changed";
  for (const std::size_t frame : reference::frame_offsets(original, first)) {
    // The four bytes looked at are frame + 2 to frame + 5. With a page of 4096, a frame at 4092
    // has them at 4094 to 4097, on both sides of the boundary, and is skipped; one at 4090 has
    // them at 4092 to 4095 and is checked.
    if (page != 0 && (frame + 2) / page != (frame + 5) / page) continue;
    // Header bytes 2 and 3 and the CRC word after them.
    const auto end = static_cast<std::ptrdiff_t>(std::min(frame + 6, after.size()));
    const auto begin = static_cast<std::ptrdiff_t>(frame + 2);
    const bool old = std::equal(after.begin() + begin, after.begin() + end, original.begin() + begin);
    // All four bytes must match one side, so a new header beside an old CRC word fails both
    // comparisons. complete must reach as far as the original here.
    const bool now = std::equal(after.begin() + begin, after.begin() + end, complete.begin() + begin);
    if (!old && !now) return "the frame at " + std::to_string(frame) + " is torn";
  }
  return "";
}

std::string crcs_still_match(const bytes& original, const bytes& file, std::size_t first) {
  for (const std::size_t frame : reference::frame_offsets(original, first)) {
    // A frame without a matching CRC in the original is passed over, while in the file anything
    // but a match counts as broken.
    if (reference::frame_crc_matches(reference::frame_at(original, frame)) == true &&
        reference::frame_crc_matches(reference::frame_at(file, frame)) != true) {
      return "the CRC of the frame at " + std::to_string(frame) + " no longer matches";
    }
  }
  return "";
}

std::string first_frame_as_it_was(const bytes& original, const bytes& after, std::size_t first) {
  const reference::byte_view frame = reference::frame_at(original, first);
  const auto tag = reference::find_info_tag(frame);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // The skipped span runs from the music CRC's first byte to the tag CRC's second. Without a
    // tag, every byte is compared.
    if (tag && i >= tag->music_crc_at() && i < tag->tag_crc_at() + 2) continue;
    if (first + i >= after.size() || after[first + i] != frame[i]) {
      return "the first frame's byte " + std::to_string(i) + " was written";
    }
  }
  return "";
}

std::string tags_in_step(const bytes& original, const bytes& after) {
  for (const std::size_t at : reference::info_tag_frames(original, 0)) {
    if (!reference::info_tag_verifies(original, at)) continue;
    // The length comes from the original, since the file may end inside the frame: one of 417
    // bytes at 1000 is checked only if the file has at least 1417.
    if (at + reference::frame_at(original, at).size() > after.size()) continue;
    const reference::byte_view frame = reference::frame_at(after, at);
    const auto tag = reference::find_info_tag(frame);
    if (!tag || !reference::tag_crc_verifies(frame, *tag)) return "the tag CRC at " + std::to_string(at) + " is wrong";
    const auto music = reference::music_crc(after, at, *tag);
    if (music && *music != tag->music_crc) return "the music CRC at " + std::to_string(at) + " is wrong";
  }
  return "";
}

bytes long_stream(const bytes& stream, std::size_t size) {
  const std::vector<std::size_t> frames = reference::frame_offsets(stream, 0);
  // at(1) throws for a stream of fewer than two frames, as there would be nothing to repeat.
  const auto first_end = static_cast<std::ptrdiff_t>(frames.at(1));
  // Whole frames only, so that the copies join frame to frame.
  const std::size_t last = frames.back();
  const std::size_t last_end = last + reference::frame_length(reference::frame_at(stream, last)).value();
  // A last frame that runs past the stream's end is left out of the copies. The span from
  // first_end to here must not be empty, or the loop below would not grow the stream.
  const auto frames_end = static_cast<std::ptrdiff_t>(last_end <= stream.size() ? last_end : last);
  bytes out(stream.begin(), stream.begin() + first_end);
  // The result may pass size by less than one copy. With a first frame of 417 bytes, frames_end at
  // 4170 and a size of 10000, three copies of 3753 bytes give 11676.
  out.reserve(size + static_cast<std::size_t>(frames_end));
  while (out.size() < size) out.insert(out.end(), stream.begin() + first_end, stream.begin() + frames_end);
  return out;
}

}  // namespace tessik::test
