// Change mode's last step: stamps the chosen flags into every frame header
// of the file, in place.
#pragma once

#include "common/console.hpp"
#include "flags/flag_fields.hpp"
#include "io/raw_file.hpp"
#include "mpeg/header_word.hpp"

namespace tessik {

// Writes the edited header over the first frame's, then walks the frames
// from there, stamping the given flags into each header, until the MPEG data
// ends, a position lacks frame sync or a header would reach past the end of
// the data. What may change in the file: the flag bits of the visited
// headers, the CRC words of the visited protected frames, and the music CRC
// and tag CRC of a LAME/Info tag whose tag CRC matched. Nothing else, and
// the file's length never.
//
// Every frame is changed whole or not at all, whatever stops the run: its
// header and CRC word go back to the file in one write. The first frame,
// with its Info tag, is written last, once every other frame is in place,
// so a run that fails or is killed leaves it as it was, and running the
// same command again finishes the edit.
//
// Ends the run with -9 when a frame has no length or the file fails to
// read, write or close, or becomes shorter under the walk.
void rewrite_frames(const char* file_name, header_word edited, const flag_options& given, console& con,
                    file_system& fs);

}  // namespace tessik
