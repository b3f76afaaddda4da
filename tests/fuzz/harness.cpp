#include "harness.hpp"

#include <map>
#include <set>
#include <vector>

#include "cli/driver.hpp"
#include "common/stop_run.hpp"
#include "io/memory_file.hpp"
#include "locate/locator.hpp"
#include "mpeg/frame_length.hpp"
#include "mpeg/protected_bits.hpp"

namespace tessik::fuzz {
namespace {

class quiet_console final : public console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

using bytes = std::vector<std::uint8_t>;

struct layout {
  bool located = false;
  std::int64_t first_frame = 0;
  std::map<std::int64_t, std::uint8_t> may_change;  // offset: the bits that may change there
};

// Where the tool may write, worked out from the original bytes: the flag
// bits of each header of the frame chain from the first frame on, the CRC
// word of each protected one, and the CRC fields of an Info tag.
layout allowed_changes(const bytes& original) {
  layout l;
  memory_file_system fs;
  fs.files["f"].bytes = original;
  quiet_console con;
  std::int64_t data_length = 0;
  try {
    frame_data data = locate_frame_data("f", con, fs);
    l.first_frame = data.stream.tell();
    data_length = data.data_length;
  } catch (const stop_run&) {
    return l;  // a container the tool refuses: nothing may change
  }
  l.located = true;
  const auto size = static_cast<std::int64_t>(original.size());
  auto byte = [&](std::int64_t at) { return original[static_cast<std::size_t>(at)]; };

  for (std::int64_t at = l.first_frame; at + 4 <= size;) {
    const header_word w = header_word_from_bytes({byte(at), byte(at + 1), byte(at + 2), byte(at + 3)});
    if (at != l.first_frame && !has_frame_sync(w)) break;
    l.may_change[at + 2] = 0x01;
    l.may_change[at + 3] = 0x0F;
    if (has_crc(w)) l.may_change[at + 4] = l.may_change[at + 5] = 0xFF;
    if (at == l.first_frame && layer_code(w) == 1) {
      // An Info tag's music CRC and tag CRC, wherever its fields put them.
      const std::int64_t xing = at + 4 + static_cast<std::int64_t>(layer3_side_info_length(w));
      if (xing + 8 <= size) {
        const std::uint32_t flags = static_cast<std::uint32_t>(byte(xing + 7)) | byte(xing + 6) << 8;
        const std::int64_t extension = xing + 8 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) +
                                       (flags & 8 ? 4 : 0);
        for (std::int64_t i = 32; i < 36; ++i) l.may_change[extension + i] = 0xFF;
      }
    }
    const std::int32_t length = frame_length(w);
    if (length < 0) break;
    at += length;
    if (at - l.first_frame >= data_length) break;
  }
  return l;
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
  if (emphasis >> 3) file.window_limit = static_cast<std::size_t>(emphasis >> 3) * 37;
  if (failure) {
    const std::uint64_t at = static_cast<std::uint64_t>(failure >> 2) * 97;
    switch (failure & 3) {
      case 1: file.fail_reads_at = at; break;
      case 2: file.fail_writes_at = at; break;
      case 3: file.fail_close = true; break;
      default: break;
    }
  }

  std::vector<const char*> argv{"tessik"};
  for (const auto& w : words) argv.push_back(w.c_str());
  quiet_console con;
  const int status = run_tessik(static_cast<int>(argv.size()), argv.data(), con, fs);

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
