// SPDX-License-Identifier: MIT
// The fixed texts that the tests expect the program to print, byte for
// byte, written out here and never taken from the program's own texts: a
// test that compared the output with the program's strings would check
// nothing. Scripts compare these lines, so the odd spellings are part of
// what the program promises.
#pragma once

#include <cstdint>
#include <string>

namespace tessik::test {

// The last line of a change run.
inline const std::string SUCCESS = "File rewrite success.\n";
inline const std::string FAILURE = "File rewrite failure.\n";

// The first line of a file that cannot be opened, for reading or for update.
inline const std::string OPEN_ERROR = "File open ERROR\n";
inline const std::string WRITE_ERROR = "File write ERROR\n";
// A file's error line: the name as given, then the reason.
inline std::string file_error(const std::string& name, const std::string& reason) {
  return name + " : " + reason + "\n";
}
inline std::string open_error(const std::string& name, const std::string& reason) {
  return OPEN_ERROR + file_error(name, reason);
}
inline std::string write_error(const std::string& name, const std::string& reason) {
  return WRITE_ERROR + file_error(name, reason);
}
// The program's own reasons, beside the system's.
inline const std::string NOT_A_REGULAR_FILE = "Not a regular file";
inline const std::string FILE_BECAME_SHORTER = "File became shorter during the rewrite";
// On standard error while a run waits for another program's lock.
inline std::string waiting_line(const std::string& name) {
  return file_error(name, "Waiting for another program to release the file");
}

// What the locator says on the way to the first frame.
inline const std::string NOT_MP3 = "This file is not MP3 format.\n";
inline std::string id3v2_lines(std::uint64_t size) {
  return "This file have a ID3Tag v2.\nID3Tagv2 Size = " + std::to_string(size) + " Bytes\n";
}
inline const std::string RIFF_MP3 = "This file is RIFF-MP3 format.\n";
inline const std::string RIFF_WAVE = "This file is RIFF-WAVE format.\n";
inline const std::string MPEG_AUDIO = "This file is MPEG/Audio.\n";
inline const std::string FACT_CHUNK = "This file have a fact chank.\n";
inline const std::string NO_FACT_CHUNK = "This file don't have a fact chank.\n";  // on standard error
inline const std::string REAL_PCM = "This file is Real PCM.\n";
inline const std::string UNKNOWN_RIFF = "Unknown RIFF format.\n";
inline const std::string UNKNOWN_RIFF_MP3_CHUNK = "Unknown RIFF-MP3 chank.\n";
inline const std::string UNKNOWN_WAVE_FORMAT = "Unknown RIFF-WAVE format ID.\n";
inline const std::string UNKNOWN_WAVE_CHUNK = "Unknown RIFF-WAVE chank.\n";

// The library's own one-line reasons of a scan that fails.
inline std::string scan_open_error(const std::string& reason) { return "cannot open the file: " + reason; }
inline const std::string SCAN_BUSY = "the file is locked by another program";
inline const std::string SCAN_REAL_PCM = "a RIFF WAVE file of PCM audio";
inline const std::string SCAN_UNKNOWN_RIFF = "a RIFF form other than RMP3 and WAVE";
inline const std::string SCAN_UNKNOWN_WAVE_CHUNK = "a WAVE file whose chunks are not fmt, then fact or data";
inline const std::string SCAN_NOT_MPEG = "no MPEG audio frame header where the first frame must be";
inline const std::string SCAN_STOPPED = "the scan was asked to stop";

// The values of the four fields, by value, as the editors name them.
inline const char* const PRIVATE_VALUES[] = {"No", "Yes (Private)"};
inline const char* const COPYRIGHT_VALUES[] = {"No", "Yes"};
inline const char* const ORIGINAL_VALUES[] = {"No (Copy)", "Yes (Original)"};
inline const char* const EMPHASIS_VALUES[] = {"None", "50/15 microsec (CD-DA Emphasis)", "Invalid", "CCITT j.17"};
// The flag report names emphasis 3 with one C less.
inline const char* const REPORT_EMPHASIS_VALUES[] = {"None", "50/15 microsec (CD-DA Emphasis)", "Invalid", "CITT j.17"};
// An editor's new value for a keep choice (-p 2, -e 4 and the like).
inline const std::string KEPT = "Original";

// One editor's block, printed for each field given before the walk starts.
inline std::string editor_block(const std::string& title, const std::string& before, const std::string& after) {
  return title + "\n  Original = " + before + "\n  New      = " + after + "\n";
}
inline const std::string SET_COPYRIGHT = editor_block("Copyright", "No", "Yes");

struct flag_values {
  int private_bit, copyright, original, emphasis;
};
// 16 x private + 8 x copyright + 4 x original + emphasis: a successful run's status.
constexpr int flag_code(const flag_values& f) {
  return 16 * f.private_bit + 8 * f.copyright + 4 * f.original + f.emphasis;
}

// The four editors' blocks, in their fixed order, for every field given.
inline std::string editor_blocks(const flag_values& from, const flag_values& to) {
  return editor_block("Private", PRIVATE_VALUES[from.private_bit], PRIVATE_VALUES[to.private_bit]) +
         editor_block("Copyright", COPYRIGHT_VALUES[from.copyright], COPYRIGHT_VALUES[to.copyright]) +
         editor_block("Original", ORIGINAL_VALUES[from.original], ORIGINAL_VALUES[to.original]) +
         editor_block("Emphasis", EMPHASIS_VALUES[from.emphasis], EMPHASIS_VALUES[to.emphasis]);
}

// The show-mode block for the given value texts.
inline std::string flag_report(const std::string& private_text, const std::string& copyright,
                               const std::string& original, const std::string& emphasis) {
  return "\nFlag Report:\nPrivate     = " + private_text + "\nCopyrighted = " + copyright +
         "\nOriginal    = " + original + "\nEmphasis    = " + emphasis + "\n";
}
inline std::string flag_report(const flag_values& f) {
  return flag_report(PRIVATE_VALUES[f.private_bit], COPYRIGHT_VALUES[f.copyright], ORIGINAL_VALUES[f.original],
                     REPORT_EMPHASIS_VALUES[f.emphasis]);
}

// What a bad command line prints.
inline const std::string USAGE = "tessik [-p 0|1] [-c 0|1] [-o 0|1] [-e 0|1|2|3] input.mp3\n";
inline std::string help(const std::string& version) {
  return "Tessik Version " + version + "\n\n" + USAGE +
         "-p : Private\n"
         "  0 : No\n"
         "  1 : Yes (Private)\n"
         "-c : Copyrighted\n"
         "  0 : No\n"
         "  1 : Yes\n"
         "-o : Original\n"
         "  0 : No (Copy)\n"
         "  1 : Yes (Original)\n"
         "-e : Emphasis\n"
         "  0 : None\n"
         "  1 : 50/15 microsec (CD-DA Emphasis)\n"
         "  2 : Invalid (Don't set normally)\n"
         "  3 : CCITT j.17\n\n"
         "tessik input.mp3\n"
         "  only show original flags (not change the flags)\n";
}

}  // namespace tessik::test
