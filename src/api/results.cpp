// SPDX-License-Identifier: MIT
#include "api/results.hpp"

#include <algorithm>

#include "flags/flag_fields.hpp"

namespace tessik {
namespace {

// Whatever is neither RMP3 nor WAVE is reported as TESSIK_BARE.
int container_of(const findings& found) {
  return found.container == container_kind::rmp3   ? TESSIK_RIFF_RMP3
         : found.container == container_kind::wave ? TESSIK_RIFF_WAVE
                                                   : TESSIK_BARE;
}

}  // namespace

// Expects a zeroed struct: without a first frame it returns early and leaves the header, the flags
// and the flag code as they were. A negative tag length, such as -1, is given as 0.
void fill_first_frame(tessik_first_frame& info, const findings& found) {
  info.container = container_of(found);
  info.fact_chunk = found.fact == fact_chunk::present;
  info.id3v2_size = std::max<std::int64_t>(found.id3v2_length, 0);
  info.first_frame = found.first_frame;
  if (found.first_frame < 0) return;
  info.header = found.header;
  const tessik_flags flags = flags_of(found.header);
  info.private_bit = flags.private_bit;
  info.copyright = flags.copyright;
  info.original = flags.original;
  info.emphasis = flags.emphasis;
  info.flag_code = flag_code(found.header);
}

// The values go in by position, so their order must be that of the members of tessik_flags.
tessik_flags flags_of(header_word w) {
  return {static_cast<int>(field_value(w, PRIVATE_MASK)), static_cast<int>(field_value(w, COPYRIGHT_MASK)),
          static_cast<int>(field_value(w, ORIGINAL_MASK)), static_cast<int>(field_value(w, EMPHASIS_MASK))};
}

// For a scan that did not finish. The two positions are -1, because 0 is a valid position and
// would read as something found at the start.
tessik_scan_result empty_scan_result() {
  tessik_scan_result r{};
  r.first_frame = r.first_differing = -1;
  return r;
}

// Takes the first frame's fields through fill_first_frame, so that a scan and an info call agree
// on them.
tessik_scan_result scan_result_of(const scan_findings& s) {
  tessik_scan_result r{};
  tessik_first_frame info{};
  fill_first_frame(info, s.found);
  r.container = info.container;
  r.fact_chunk = info.fact_chunk;
  r.id3v2_size = info.id3v2_size;
  r.first_frame = info.first_frame;
  r.header = info.header;
  r.flag_code = info.flag_code;
  r.data_end = s.data_end;
  r.frames = s.frames;
  // Any other end is given as the data's end. That holds because file_scan sends stopped and
  // failed walks away before it calls this.
  r.end = s.end.kind == end_kind::no_sync     ? TESSIK_CHAIN_NO_SYNC
          : s.end.kind == end_kind::no_length ? TESSIK_CHAIN_NO_LENGTH
                                              : TESSIK_CHAIN_DATA_END;
  r.last_frame_cut = s.last_frame_cut;
  r.end_offset = s.end.at;
  // These copies go by the length of the source, so each array in the C struct must be at least as
  // long as the scan's.
  std::copy(s.private_bit.begin(), s.private_bit.end(), r.private_bit);
  std::copy(s.copyright.begin(), s.copyright.end(), r.copyright);
  std::copy(s.original.begin(), s.original.end(), r.original);
  std::copy(s.emphasis.begin(), s.emphasis.end(), r.emphasis);
  r.first_differing = s.first_differing;
  r.crc_frames = s.crc_frames;
  r.crc_ok = s.crc_ok;
  r.crc_torn = s.crc_torn;
  r.crc_wrong = s.crc_wrong;
  r.crc_unchecked = s.crc_unchecked;
  // A check with any other outcome is given as TESSIK_CHECK_NONE; the music CRC below has no torn
  // state.
  r.info_tag = s.info_tag == tag_check::ok      ? TESSIK_CHECK_OK
               : s.info_tag == tag_check::torn  ? TESSIK_CHECK_TORN
               : s.info_tag == tag_check::wrong ? TESSIK_CHECK_WRONG
                                                : TESSIK_CHECK_NONE;
  r.music_crc = s.music_crc == music_check::ok      ? TESSIK_CHECK_OK
                : s.music_crc == music_check::wrong ? TESSIK_CHECK_WRONG
                                                    : TESSIK_CHECK_NONE;
  r.samples = s.samples;
  r.seconds = s.seconds;
  r.bitrate_min = s.bitrate_min;
  r.bitrate_max = s.bitrate_max;
  r.joins = s.joins;
  r.joins_wrong = s.joins_wrong;
  return r;
}

// False when all fields are left alone or when a value is out of range. In the second case options
// may be partly filled and must not be used.
bool choices_of(const int (&asked)[4], flag_options& options) {
  bool any = false;
  for (std::size_t i = 0; i < FLAG_FIELDS.size(); ++i) {
    if (asked[i] == TESSIK_LEAVE) continue;
    any = true;
    // The command line's keep number is no value: keep comes as TESSIK_KEEP.
    if (asked[i] == TESSIK_KEEP) {
      // Tested before the range, so the constant is not taken for a number to set.
      options.choices[i] = {choice_kind::keep};
    } else if (asked[i] >= 0 && static_cast<std::uint32_t>(asked[i]) <= FLAG_FIELDS[i].highest) {
      // If a field's highest is 3, then 0 to 3 are set and 4 is refused. The sign is tested before
      // the cast to unsigned.
      options.choices[i] = {choice_kind::set, static_cast<std::uint32_t>(asked[i])};
    } else {
      return false;
    }
  }
  return any;
}

}  // namespace tessik
