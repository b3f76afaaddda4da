// SPDX-License-Identifier: MIT
// Every exit status of the program. A successful run ends with the flag code
// (0 to 31) of its header word; every error is negative. A parent that sees
// only the low 8 bits reads -1 to -9 as 255 to 247. -5 is not used.
#pragma once

namespace tessik::exit_status {

inline constexpr int HELP = -1;             // help text requested
inline constexpr int USAGE = -2;            // argument count, option word or value word
inline constexpr int CANNOT_READ = -3;      // the file cannot be opened read-only
inline constexpr int CANNOT_UPDATE = -4;    // the file cannot be opened for update
inline constexpr int REAL_PCM = -6;         // RIFF WAVE holding PCM audio
inline constexpr int UNKNOWN_RIFF = -7;     // RIFF form, chunk or format tag not handled
inline constexpr int NOT_MPEG = -8;         // no frame sync where the first frame must be
inline constexpr int REWRITE_FAILURE = -9;  // a frame length or the file itself failed the rewrite

}  // namespace tessik::exit_status
