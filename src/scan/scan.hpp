// SPDX-License-Identifier: MIT
// The scan: a read-only walk over a file's MPEG data that visits exactly
// the frames that a change would visit (the same locator, the same end of
// the MPEG data, the same chain rule), and counts what it meets: the flags
// of every frame, the frame CRCs, the Info tag's CRCs, the duration and the
// bitrates. It opens the file read-only under a shared lock and writes
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "common/failure.hpp"
#include "common/stop_request.hpp"
#include "flags/flag_fields.hpp"
#include "io/bus_fault.hpp"
#include "io/raw_file.hpp"
#include "locate/findings.hpp"
#include "locate/locator.hpp"
#include "rewrite/frame_walk.hpp"

namespace tessik {

// The CRC of the encoder's extension of the first frame's Xing/Info tag.
enum class tag_check {
  none,   // no such tag, no extension, or a tag CRC field that holds 0
  ok,     // the tag CRC is that of the frame's bytes
  torn,   // wrong by a flag change of the header, with the frame's CRC word as it stands or as it stood
  wrong,  // wrong otherwise
};

// The Info tag's music CRC, checked over the whole span it covers.
enum class music_check { none, ok, wrong };

struct scan_findings {
  findings found;             // as show mode finds them
  std::int64_t data_end = 0;  // file offset where the MPEG data ends
  // Frames visited; the first frame always counts, and so does a frame
  // without a length (its CRC unchecked, left out of samples and bitrates).
  std::uint64_t frames = 0;
  // How the walk ended: the data's end, the place of the position without
  // sync or of the frame without a length; or stopped or failed, and then
  // nothing else of the walk counts.
  walk_end end;
  bool last_frame_cut = false;  // the last frame's computed length runs past the data's end
  // Frames that carry each value of each flag field.
  std::array<std::uint64_t, 2> private_bit{};
  std::array<std::uint64_t, 2> copyright{};
  std::array<std::uint64_t, 2> original{};
  std::array<std::uint64_t, 4> emphasis{};
  std::int64_t first_differing = -1;  // the first frame whose four flags differ from the first frame's; -1: none
  std::uint64_t crc_frames = 0;       // frames that carry a CRC word
  std::uint64_t crc_ok = 0;
  std::uint64_t crc_torn = 0;       // wrong by exactly a change of the flag bits: a change run sets them right
  std::uint64_t crc_wrong = 0;      // wrong otherwise
  std::uint64_t crc_unchecked = 0;  // what the CRC covers runs past the data's end, or cannot be known
  tag_check info_tag = tag_check::none;
  music_check music_crc = music_check::none;
  // Frames with a length, but those that hold a Xing/Info tag: the first,
  // and each join.
  std::uint64_t samples = 0;
  double seconds = 0;   // each frame's samples over its own sampling rate, summed
  int bitrate_min = 0;  // kbit/s; 0 when no frame counts
  int bitrate_max = 0;
  // Later frames of the chain that hold a Xing/Info tag: each opens a
  // stream joined after another (cat a.mp3 b.mp3).
  std::uint64_t joins = 0;
  // Of them, those whose tag CRC or music CRC does not verify (a tag CRC
  // field of 0 is not checked, as the first frame's).
  std::uint64_t joins_wrong = 0;
  // Where asked (scan_options::preview): what a change with those options
  // would do to the frames visited, as the change's walk counts it: the
  // first frame's header after it, the headers and CRC words it would
  // change, the torn CRCs it would set right, the Info tags whose CRCs it
  // would write, the first frame's and those of the later parts of a joined
  // file alike.
  header_word edited = 0;
  walk_counts change;
  walk_end change_end;  // and where the change's walk would end
};

struct scan_options {
  lock_wait wait;                 // how long to wait for another program's write lock
  std::function<void()> waiting;  // called once, when the scan starts to wait
  stop_request stop;              // asked while waiting and between blocks
  // Bytes walked from the first frame on, and all that the scan walks: up
  // to the end of the MPEG data, or of the span of the music CRC where that
  // lies further. Called between blocks, and once at the end with done
  // equal to total. Null for none.
  std::function<void(std::uint64_t done, std::uint64_t total)> progress;
  // The program's handler of SIGBUS: with it, the scan reads the file
  // through a shared mapping, windows populated for reading, as the change
  // walk of the program does; without it (the library), by copying.
  const bus_fault_handler* faults = nullptr;
  // A change to preview, for a dry run; null for none.
  const flag_options* preview = nullptr;
};

// Scans the named file. Fails as show mode fails (cannot_open, read_failed,
// not_mpeg, the RIFF kinds), with busy when another program held the file
// locked for writing past the wait, and stopped when stopped while it
// waited. Once the walk is under way, a stop or a failure of the file (a
// read, or the file cut under the scan) ends it as its end says.
result<scan_findings> scan_file(const char* file_name, file_system& fs, const scan_options& options);

}  // namespace tessik
