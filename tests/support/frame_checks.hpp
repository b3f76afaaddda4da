// SPDX-License-Identifier: MIT
// Checks of the frames of an edited file, worked out from the bytes alone,
// apart from the code under test: where the frames stand, and whether a
// protected Layer III frame's CRC word matches what it covers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "support/files.hpp"

namespace tessik::test {

// The offsets of the frames from first on, as far as each header has frame
// sync and a length, and lies inside the file.
std::vector<std::size_t> frame_offsets_from(const bytes& file, std::size_t first);

// The frame CRC from its definition, bit by bit: CRC-16 with polynomial
// 0x8005 from 0xFFFF over header bytes 2-3 and the protected bytes after
// the CRC word.
std::uint16_t frame_crc(const bytes& file, std::size_t frame, std::size_t protected_bytes);

// For a protected Layer III frame, whether its CRC word is the CRC of
// header bytes 2 and 3 and the side information, computed bit by bit;
// nothing for any other frame.
std::optional<bool> layer3_crc_matches(const bytes& file, std::size_t frame);

// What a run that failed part-way must leave: every frame of the original
// either as it was or as the complete run left it, header and CRC word
// together. Empty when it holds, else what broke. With page set, a frame
// whose changed bytes lie on both sides of a multiple of page may be torn:
// a write that SIGKILL ends is cut there.
std::string frames_whole(const bytes& original, const bytes& complete, const bytes& after, std::size_t first,
                         std::size_t page = 0);

// Every protected Layer III frame whose CRC matched in the original still
// matches in the file. Empty when it holds, else what broke.
std::string crcs_still_match(const bytes& original, const bytes& file, std::size_t first);

// A long stream from a real one: its first frame (the Info frame), then its
// other frames again and again until the stream holds at least size bytes.
bytes long_stream(const bytes& stream, std::size_t size);

}  // namespace tessik::test
