// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "cli/driver.hpp"
#include "common/stop_run.hpp"
#include "support/memory_file.hpp"
#include "locate/locator.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/info_tag.hpp"
#include "mpeg/protected_bits.hpp"

namespace tessik::fuzz {
namespace {

class quiet_console final : public console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

using bytes = std::vector<std::uint8_t>;

// The bytes of the first frame that an Info tag may lie in: a tag lies
// inside its frame, so none is found in a frame without a length, nor past
// a frame shorter than the tag.
std::size_t info_tag_reach(const bytes& file, std::int64_t first) {
  const auto at = static_cast<std::size_t>(first);
  if (at + 4 > file.size()) return 0;
  const std::int32_t length = frame_length(header_word_from_bytes({file[at], file[at + 1], file[at + 2], file[at + 3]}));
  return std::min({INFO_TAG_REACH, file.size() - at, static_cast<std::size_t>(std::max(length, 0))});
}

struct layout {
  bool located = false;
  std::int64_t first_frame = 0;
  std::map<std::int64_t, std::uint8_t> may_change;  // offset: the bits that may change there
  std::vector<std::int64_t> frames;                  // the frames the walk may visit
  std::int64_t first_reach = 6;                      // the first frame's bytes that change together
};

// Where the tool may write, worked out from the original bytes: the flag
// bits of each header of the frame chain from the first frame to the end of
// the MPEG data, the CRC word of each protected one that lies inside the
// frame, the file and (but for the first frame) the data, and the CRC fields
// of an Info tag.
layout allowed_changes(const bytes& original) {
  layout l;
  memory_file_system fs;
  fs.files["f"].bytes = original;
  quiet_console con;
  std::int64_t data_length = 0;
  try {
    frame_data data = locate_frame_data("f", open_run_file("f", true, con, fs), con);
    l.first_frame = data.first_frame;
    data_length = data.data_length;
  } catch (const stop_run&) {
    return l;  // a container the tool refuses: nothing may change
  }
  l.located = true;
  const auto size = static_cast<std::int64_t>(original.size());
  const std::int64_t data_end = l.first_frame + data_length;
  auto byte = [&](std::int64_t at) { return original[static_cast<std::size_t>(at)]; };

  for (std::int64_t at = l.first_frame; at + 4 <= size;) {
    const bool first = at == l.first_frame;
    const header_word w = header_word_from_bytes({byte(at), byte(at + 1), byte(at + 2), byte(at + 3)});
    if (!first && (!has_frame_sync(w) || at + 4 > data_end)) break;
    l.frames.push_back(at);
    l.may_change[at + 2] = 0x01;
    l.may_change[at + 3] = 0x0F;
    const std::int32_t length = frame_length(w);
    const std::int64_t crc_reach = std::min({at + std::max(length, 0), size, first ? size : data_end});
    if (has_crc(w) && at + 6 <= crc_reach) l.may_change[at + 4] = l.may_change[at + 5] = 0xFF;
    if (first) {
      l.first_reach = std::clamp<std::int64_t>(length, 6, INFO_TAG_REACH);
      if (const auto tag = find_info_tag(original.data() + at, info_tag_reach(original, at))) {
        for (std::size_t i = tag->music_crc_at(); i < tag->end(); ++i) {
          l.may_change[at + static_cast<std::int64_t>(i)] = 0xFF;
        }
      }
    }
    if (length < 0) break;
    at += length;
  }
  return l;
}

bytes slice(const bytes& b, std::int64_t from, std::int64_t to) {
  const auto end = std::min(static_cast<std::size_t>(to), b.size());
  return bytes(b.begin() + from, b.begin() + static_cast<std::ptrdiff_t>(end));
}

// Each frame as it was or as a run without failure left it: its header
// and CRC word, and for the first frame everything up to its Info tag's end.
std::string frames_old_or_new(const layout& l, const bytes& original, const bytes& complete, const bytes& after) {
  for (const std::int64_t at : l.frames) {
    const std::int64_t end = at + (at == l.first_frame ? l.first_reach : 6);
    const bytes now = slice(after, at, end);
    if (now != slice(original, at, end) && now != slice(complete, at, end)) {
      return "the frame at " + std::to_string(at) + " is neither old nor new";
    }
  }
  return "";
}

bool tag_crc_verifies(const bytes& file, std::int64_t first) {
  const auto tag = find_info_tag(file.data() + first, info_tag_reach(file, first));
  return tag && tag_crc_matches(file.data() + first, *tag);
}

int run(const std::vector<std::string>& words, memory_file_system& fs) {
  std::vector<const char*> argv{"tessik"};
  for (const auto& w : words) argv.push_back(w.c_str());
  quiet_console con;
  return run_tessik(static_cast<int>(argv.size()), argv.data(), con, fs);
}

}  // namespace

std::string run_and_check(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return "";
  const std::uint8_t choose = data[0], values = data[1], emphasis = data[2], failure = data[3];
  const bytes original(data + 4, data + size);

  std::vector<std::string> words;
  const char* const option_words[] = {"-p", "-c", "-o", "-e"};
  const int choices[] = {values % 3, values / 3 % 3, values / 9 % 3, emphasis % 5};
  for (int i = 0; i < 4; ++i) {
    if (!(choose & (1 << i))) continue;
    words.push_back(option_words[i]);
    words.push_back(std::to_string(choices[i]));
  }
  if (choose & 0x10 && !words.empty()) words.back() = "7";
  if (choose & 0x20 && !words.empty()) words.push_back("junk");
  words.push_back("in.mp3");

  memory_file_system fs;
  auto& file = fs.files["in.mp3"];
  file.bytes = original;
  if (emphasis >> 3) file.window_limit = 2 * WINDOW_SLACK + static_cast<std::size_t>(emphasis >> 3) * 37;
  memory_file_system unfailing = fs;
  if (failure) {
    const std::uint64_t at = static_cast<std::uint64_t>(failure >> 2) * 97;
    switch (failure & 3) {
      case 1: file.fail_reads_at = at; break;
      case 2: file.fail_writes_at = at; break;
      case 3: file.fail_close = true; break;
      default: break;
    }
  }

  const int status = run(words, fs);

  static const std::set<int> errors = {-1, -2, -3, -4, -6, -7, -8, -9};
  if (!(status >= 0 && status <= 31) && !errors.count(status)) return "invalid status " + std::to_string(status);
  const bytes& after = file.bytes;
  if (after.size() != original.size()) return "the file's length changed";

  const bool show_mode = words.size() == 1;
  const layout allowed = show_mode ? layout{} : allowed_changes(original);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const auto diff = static_cast<std::uint8_t>(after[i] ^ original[i]);
    if (diff == 0) continue;
    const auto it = allowed.may_change.find(static_cast<std::int64_t>(i));
    if (it == allowed.may_change.end() || (diff & ~it->second) != 0) {
      return "byte " + std::to_string(i) + " changed outside the headers and checksums";
    }
  }

  if (!show_mode && allowed.located) {
    // Whatever failed, no frame is torn, and an Info tag stays valid.
    const int complete_status = failure ? run(words, unfailing) : status;
    const bytes& complete = failure ? unfailing.files["in.mp3"].bytes : after;
    if (failure && status >= 0 && (complete_status != status || complete != after)) {
      return "a run that succeeded despite a failure differs from one without";
    }
    const std::string torn = frames_old_or_new(allowed, original, complete, after);
    if (!torn.empty()) return torn;
    if (tag_crc_verifies(original, allowed.first_frame) && !tag_crc_verifies(after, allowed.first_frame)) {
      return "the Info tag's CRC no longer verifies";
    }
  }

  if (status < 0 || !allowed.located) return "";
  // A successful change run: the first frame shows the chosen flags.
  const auto first = static_cast<std::size_t>(allowed.first_frame);
  const header_word before = header_word_from_bytes({original[first], original[first + 1], original[first + 2],
                                                     original[first + 3]});
  const header_word now = header_word_from_bytes({after[first], after[first + 1], after[first + 2], after[first + 3]});
  const header_word masks[] = {PRIVATE_MASK, COPYRIGHT_MASK, ORIGINAL_MASK, EMPHASIS_MASK};
  const int keep[] = {2, 2, 2, 4};
  for (int i = 0; i < 4; ++i) {
    const bool given = choose & (1 << i);
    const std::uint32_t expected = given && choices[i] != keep[i] ? static_cast<std::uint32_t>(choices[i])
                                                                  : field_value(before, masks[i]);
    if (field_value(now, masks[i]) != expected) return std::string("first frame lacks the chosen ") + option_words[i];
  }
  if (status != flag_code(now)) return "status is not the flag code of the first frame";
  return "";
}

}  // namespace tessik::fuzz
