// SPDX-License-Identifier: MIT
// The frame walk: stamps the chosen flags into every frame header of a file
// that stands open for update, in place.
#pragma once

#include <cstdint>

#include "common/failure.hpp"
#include "io/file_stream.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// Asked between two windows, where every frame so far is whole, with the
// file offset of the next frame: true stops the walk there.
struct between_windows {
  bool (*asked)(void* context, std::int64_t next_frame) = nullptr;
  void* context = nullptr;
  bool operator()(std::int64_t next_frame) const { return asked != nullptr && asked(context, next_frame); }
};

// What a walk did, for a caller that asks.
struct walk_counts {
  std::uint64_t frames = 0;             // visited, the first frame included
  std::uint64_t headers_changed = 0;    // headers whose bytes the walk changed
  std::uint64_t crc_words_changed = 0;  // CRC words it changed
  std::uint64_t crcs_set_right = 0;     // of them, those that were wrong by a flag change and are now right
  std::uint64_t tags_changed = 0;       // Info tags whose music CRC or tag CRC it wrote
};

// Writes the edited header over the first frame's, then walks the frames
// from there, copying the stamped bits of the edited header into each
// header, until the MPEG data ends, a position lacks frame sync or a header
// would reach past the end of the data. What may change in the file: the
// flag bits of the visited headers, the CRC words of the visited protected
// frames, and the music CRC and tag CRC of a LAME/Info tag whose tag CRC
// matched. Nothing else, and the file's length never.
//
// Every frame is changed whole or not at all, whatever stops the walk: its
// header and CRC word go back to the file in one write. The first frame,
// with its Info tag, is written last, once every other frame is in place,
// so a walk that fails or is stopped leaves it as it was, and running the
// same command again finishes the edit. Gives how the chain ended (data
// end, no sync, no length) or where it stopped; a failure of the file is
// thrown. What the walk did goes into counts, where given.
walk_end rewrite_frames(file_stream& stream, std::int64_t first_frame, std::int64_t data_length, header_word edited,
                        header_word stamped, const between_windows& between, walk_counts* counts = nullptr);

}  // namespace tessik
