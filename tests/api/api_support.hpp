// SPDX-License-Identifier: MIT
// What the C API's tests share: the program run in-process on the same
// bytes, whose status, lines and bytes the library's calls must give, and
// the command line's words for a change.
#pragma once

#include <string>
#include <vector>

#include "support/capture_console.hpp"
#include "support/mpeg_bytes.hpp"
#include "tessik/tessik.h"

namespace tessik::test {

constexpr int L = TESSIK_LEAVE, K = TESSIK_KEEP;

// What a change asks of each field: TESSIK_LEAVE, TESSIK_KEEP or a value.
struct asked_flags {
  int private_bit, copyright, original, emphasis;
};

struct program_run {
  in_process_result printed;
  bytes after;
};

// The program on these bytes, with these words before the file name.
inline program_run run_program(const bytes& file, std::vector<std::string> words) {
  memory_file_system fs;
  fs.files["in.mp3"].bytes = file;
  words.push_back("in.mp3");
  program_run r{run_in_process(words, fs), {}};
  r.after = fs.files["in.mp3"].bytes;
  return r;
}

// The command line's words for a change.
inline std::vector<std::string> words_of(const asked_flags& a) {
  std::vector<std::string> words;
  const char* const options[] = {"-p", "-c", "-o", "-e"};
  const int asked[] = {a.private_bit, a.copyright, a.original, a.emphasis};
  for (int i = 0; i < 4; ++i) {
    if (asked[i] == TESSIK_LEAVE) continue;
    words.push_back(options[i]);
    words.push_back(std::to_string(asked[i] == TESSIK_KEEP ? (i == 3 ? 4 : 2) : asked[i]));
  }
  return words;
}

inline tessik_change_request request(const asked_flags& a) {
  tessik_change_request r = tessik_change_request_none();
  r.private_bit = a.private_bit;
  r.copyright = a.copyright;
  r.original = a.original;
  r.emphasis = a.emphasis;
  return r;
}

inline tessik_edit edit(const asked_flags& a) {
  tessik_edit e;
  tessik_edit_init(&e);
  e.private_bit = a.private_bit;
  e.copyright = a.copyright;
  e.original = a.original;
  e.emphasis = a.emphasis;
  return e;
}

inline tessik_open_options for_update(bool update = true) {
  tessik_open_options o;
  tessik_open_options_init(&o);
  o.update = update ? 1 : 0;
  return o;
}

inline tessik_file_error last_error(tessik_file* f) {
  tessik_file_error e;
  tessik_file_error_init(&e);
  tessik_file_last_error(f, &e);
  return e;
}

}  // namespace tessik::test
