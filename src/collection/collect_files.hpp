// SPDX-License-Identifier: MIT
// The files of a run, in the order they are reported: each PATH in the
// order given; a folder walked recursively, its entries in name order (by
// their bytes), a subfolder's files where its name sorts; symbolic links to
// files followed, links to folders not; in folders only the names that end
// in an extension of MPEG audio or RIFF (any case) unless every file is
// asked for. A PATH that is no folder is always taken, whatever it is, so
// that the scan says why it cannot be read. A folder that cannot be read
// or entered, and an entry whose type cannot be learned, are taken with
// their failure, so that none is passed over without a line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/failure.hpp"

namespace tessik {

struct collected_file {
  std::string path;  // as given, or the folder's path, a separator and the name
  failure failed;    // a folder that could not be read: it stands in its files' place
};

// Whether a file name in a folder is taken without --all: .mp1, .mp2, .mp3,
// .mpa, .mpga, .wav or .rmp at its end, in any case.
bool has_audio_extension(std::string_view name);

// found is called with the number of files found so far, now and then, and
// asked whether to go on.
std::vector<collected_file> collect_files(const std::vector<std::string>& paths, bool all,
                                          const std::function<bool(std::size_t found)>& go_on);

}  // namespace tessik
