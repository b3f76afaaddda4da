// SPDX-License-Identifier: MIT
// Checks of the frames of an edited file, worked out from the bytes alone by
// the tests' reference (support/reference.hpp), apart from the code under
// test: whether each frame is whole, and whether the frame CRCs still match
// what they cover.
#pragma once

#include <cstddef>
#include <string>

#include "support/files.hpp"

namespace tessik::test {

// What a run that failed part-way must leave: every frame of the original
// either as it was or as the complete run left it, header and CRC word
// together. Empty when it holds, else what broke. With page set, a frame
// whose changed bytes lie on both sides of a multiple of page may be torn:
// a write that SIGKILL ends is cut there.
std::string frames_whole(const bytes& original, const bytes& complete, const bytes& after, std::size_t first,
                         std::size_t page = 0);

// Every protected frame whose CRC matched in the original still matches in
// the file. Empty when it holds, else what broke.
std::string crcs_still_match(const bytes& original, const bytes& file, std::size_t first);

// The frame at first as it was in original, but for its Info tag's music
// CRC and tag CRC, which a walk that ends early keeps in step with the
// headers in the file. Empty when it holds, else what differs.
std::string first_frame_as_it_was(const bytes& original, const bytes& after, std::size_t first);

// Every Info tag of the chain in original (the first frame's and those of
// the later parts of a joined file) that verified there is in step with
// the file as it stands: its tag CRC verifies, and its music CRC too where
// the span it covers lies inside the file. Tags whose frame a cut took away
// are not looked at. Empty when it holds, else which tag broke.
std::string tags_in_step(const bytes& original, const bytes& after);

// A long stream from a real one: its first frame (the Info frame), then its
// other frames again and again until the stream holds at least size bytes.
bytes long_stream(const bytes& stream, std::size_t size);

}  // namespace tessik::test
