// Change mode's last step: stamps the chosen flags into every frame header
// of the file, in place.
#pragma once

#include "common/console.hpp"
#include "flags/flag_options.hpp"
#include "io/raw_file.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// The current header with the fields of the given flags taken from the
// edited header; every other bit stays.
constexpr header_word stamp_flags(header_word current, header_word edited, const flag_options& given) {
  if (given.private_given) current = copy_field(current, edited, PRIVATE_MASK);
  if (given.copyright_given) current = copy_field(current, edited, COPYRIGHT_MASK);
  if (given.original_given) current = copy_field(current, edited, ORIGINAL_MASK);
  if (given.emphasis_given) current = copy_field(current, edited, EMPHASIS_MASK);
  return current;
}

// Writes the edited header over the first frame's, then walks the frames
// from there, stamping the given flags into each header, until the MPEG data
// ends or a position lacks frame sync. What may change in the file: the flag
// bits of the visited headers, the CRC words of the visited protected
// frames, and the music CRC and tag CRC of a LAME/Info tag whose tag CRC
// matched. Nothing else, and the file's length never. Ends the run with -9
// when a frame has no length or the file fails to read, write, seek or close.
void rewrite_frames(const char* file_name, header_word edited, const flag_options& given, console& con,
                    file_system& fs);

}  // namespace tessik
