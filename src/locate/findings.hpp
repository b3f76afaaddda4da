// SPDX-License-Identifier: MIT
// What the report pass finds on the way to the first frame, in the order it
// finds it: the container, the WAVE format and fact chunk, the ID3v2 tag,
// the first frame's header. A pass that fails part-way keeps what it found
// before, so that a front end can tell it, then the failure, in that order.
#pragma once

#include <cstdint>

#include "mpeg/header_word.hpp"

namespace tessik {

enum class container_kind { bare, rmp3, wave };
// A WAVE file's chunk after the format chunk.
enum class fact_chunk { not_reached, absent, present };

struct findings {
  // A RIFF form found: WAVE as soon as its form is read, RMP3 once its data
  // chunk is there.
  container_kind container = container_kind::bare;
  bool mpeg_audio = false;  // WAVE with format tag 85, MPEG Layer-3
  fact_chunk fact = fact_chunk::not_reached;
  bool id3v2 = false;              // an ID3v2 tag opens the MPEG data
  std::int64_t id3v2_length = -1;  // its length (size + 10), once its size is read
  std::int64_t first_frame = -1;   // where the first frame's header stands, once it is read
  header_word header = 0;          // the first frame's header word, which has frame sync
};

}  // namespace tessik
