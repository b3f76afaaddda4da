// SPDX-License-Identifier: MIT
// The tests' own scan of a file: where its MPEG data lies, and what a plain
// walk over its frames finds, frame by frame, worked out with the reference
// (support/reference.hpp) and nothing of src/. Slow on purpose: every CRC
// is computed afresh, bit by bit, and a torn one is told from a wrong one
// by recomputing it under every other value of the flag bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "support/reference.hpp"

namespace tessik::test::reference {

// Where a file's MPEG data lies: after the RIFF header of an RMP3 file or a
// WAVE file of format 85, laid out as those files are (the data chunk
// first, or the format chunk and a fact chunk of 4 bytes before it), and
// after one ID3v2 tag; up to the end of the data chunk as its size gives it
// or the end of the file, whichever comes first, or for a bare stream up to
// a trailing APEv2 tag and ID3v1 tag. Nothing for another RIFF file.
struct data_span {
  std::size_t first;  // the first frame
  std::size_t end;
};
std::optional<data_span> data_span_of(byte_view file);

enum class chain_end { data_end, no_sync, no_length };
enum class check { none, ok, torn, wrong };

struct scan_counts {
  std::size_t data_end = 0;
  std::uint64_t frames = 0;
  chain_end end = chain_end::data_end;
  std::size_t end_offset = 0;
  bool last_frame_cut = false;
  std::array<std::uint64_t, 2> private_bit{}, copyright{}, original{};
  std::array<std::uint64_t, 4> emphasis{};
  std::optional<std::size_t> first_differing;
  std::uint64_t crc_frames = 0, crc_ok = 0, crc_torn = 0, crc_wrong = 0, crc_unchecked = 0;
  // Of the unchecked: MPEG-1 Layer II frames at a bitrate that their mode
  // does not allow, for which the standard names no allocation table.
  std::uint64_t crc_without_table = 0;
  check info_tag = check::none;
  check music_crc = check::none;  // none, ok or wrong
  std::uint64_t samples = 0;
  double seconds = 0;
  int bitrate_min = 0, bitrate_max = 0;
  // Later frames that hold "Xing" or "Info", and of them those whose tag
  // CRC (not 0) or music CRC does not verify.
  std::uint64_t joins = 0, joins_wrong = 0;
};

// The walk from the first frame at first, which always counts, over every
// frame whose header lies inside the data, has frame sync and a length (a
// frame without a length counts, and ends the walk). A frame's CRC and the
// first frame's Info tag are read from its bytes inside the data; the music
// CRC's span may reach past the data, up to the end of the file. A frame
// that holds "Xing" or "Info" is left out of samples and bitrates; past the
// first, it opens a part of a joined file, whose tag is checked as the
// first frame's, but that a torn tag CRC does not verify either.
scan_counts scan(byte_view file, std::size_t first, std::size_t data_end);

}  // namespace tessik::test::reference
