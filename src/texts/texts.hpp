// SPDX-License-Identifier: MIT
// Every fixed text that the program prints, byte for byte. Scripts and users
// compare these lines, so the odd spellings stay as they are.
#pragma once

#include <array>
#include <string_view>

namespace tessik::texts {

// Help text: one write per item, in this order. Its version is the
// program's own line, fixed at the release whose behaviour the program
// keeps; the library's later releases do not change it.
#define TESSIK_HELP_VERSION "2.10"
inline constexpr std::array<std::string_view, 18> HELP = {
    "Tessik Version " TESSIK_HELP_VERSION "\n\n",
    "tessik [-p 0|1] [-c 0|1] [-o 0|1] [-e 0|1|2|3] input.mp3\n",
    "-p : Private\n",
    "  0 : No\n",
    "  1 : Yes (Private)\n",
    "-c : Copyrighted\n",
    "  0 : No\n",
    "  1 : Yes\n",
    "-o : Original\n",
    "  0 : No (Copy)\n",
    "  1 : Yes (Original)\n",
    "-e : Emphasis\n",
    "  0 : None\n",
    "  1 : 50/15 microsec (CD-DA Emphasis)\n",
    "  2 : Invalid (Don't set normally)\n",
    "  3 : CCITT j.17\n\n",
    "tessik input.mp3\n",
    "  only show original flags (not change the flags)\n",
};

inline constexpr std::string_view USAGE = "tessik [-p 0|1] [-c 0|1] [-o 0|1] [-e 0|1|2|3] input.mp3\n";

// Locator and container walk.
inline constexpr std::string_view FILE_OPEN_ERROR = "File open ERROR\n";
inline constexpr std::string_view FILE_WRITE_ERROR = "File write ERROR\n";
inline constexpr std::string_view NOT_MP3 = "This file is not MP3 format.\n";
inline constexpr std::string_view HAS_ID3V2 = "This file have a ID3Tag v2.\n";
inline constexpr std::string_view ID3V2_SIZE_BEFORE = "ID3Tagv2 Size = ";  // then the tag length
inline constexpr std::string_view ID3V2_SIZE_AFTER = " Bytes\n";
inline constexpr std::string_view RIFF_MP3 = "This file is RIFF-MP3 format.\n";
inline constexpr std::string_view RIFF_WAVE = "This file is RIFF-WAVE format.\n";
inline constexpr std::string_view MPEG_AUDIO = "This file is MPEG/Audio.\n";
inline constexpr std::string_view NO_FACT = "This file don't have a fact chank.\n";
inline constexpr std::string_view HAS_FACT = "This file have a fact chank.\n";
inline constexpr std::string_view REAL_PCM = "This file is Real PCM.\n";
inline constexpr std::string_view UNKNOWN_RIFF = "Unknown RIFF format.\n";
inline constexpr std::string_view UNKNOWN_RMP3_CHUNK = "Unknown RIFF-MP3 chank.\n";
inline constexpr std::string_view UNKNOWN_WAVE_FORMAT = "Unknown RIFF-WAVE format ID.\n";
inline constexpr std::string_view UNKNOWN_WAVE_CHUNK = "Unknown RIFF-WAVE chank.\n";

// The reasons of a "<file name> : <reason>" line that the system has no
// text for.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "Not a regular file";
inline constexpr std::string_view FILE_SHRANK = "File became shorter during the rewrite";
inline constexpr std::string_view LOCKED = "Locked by another program";
// "<file name> : " and this, while a run waits for another program's lock.
inline constexpr std::string_view WAITING_FOR_LOCK = "Waiting for another program to release the file";

// Flag report and flag editors: a line for each flag field, built from the
// texts of flags/flag_fields.hpp and these.
inline constexpr std::string_view REPORT_TITLE = "\nFlag Report:\n";
inline constexpr std::string_view EDITOR_BEFORE = "  Original = ";  // then the value before the edit
inline constexpr std::string_view EDITOR_AFTER = "  New      = ";   // then the value after it
inline constexpr std::string_view KEPT = "Original";                // the value after a keep choice

inline constexpr std::array<std::string_view, 2> PRIVATE_VALUES = {"No", "Yes (Private)"};
inline constexpr std::array<std::string_view, 2> COPYRIGHT_VALUES = {"No", "Yes"};
inline constexpr std::array<std::string_view, 2> ORIGINAL_VALUES = {"No (Copy)", "Yes (Original)"};
inline constexpr std::array<std::string_view, 4> EMPHASIS_VALUES = {"None", "50/15 microsec (CD-DA Emphasis)",
                                                                    "Invalid", "CCITT j.17"};
// The report spells the last emphasis value in its own way.
inline constexpr std::array<std::string_view, 4> EMPHASIS_REPORT_VALUES = {"None", "50/15 microsec (CD-DA Emphasis)",
                                                                           "Invalid", "CITT j.17"};

// Frame rewriter.
inline constexpr std::string_view REWRITE_SUCCESS = "File rewrite success.\n";
inline constexpr std::string_view REWRITE_FAILURE = "File rewrite failure.\n";

}  // namespace tessik::texts
