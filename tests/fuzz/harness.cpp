// SPDX-License-Identifier: MIT
#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cli/driver.hpp"
#include "locate/locator.hpp"
#include "scan/scan.hpp"
#include "support/memory_file.hpp"
#include "support/reference.hpp"
#include "support/reference_scan.hpp"
#if !defined(_WIN32)
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "io/bus_fault.hpp"
#include "io/posix_file.hpp"
#endif

namespace tessik::fuzz {
namespace {

class quiet_console final : public console {
 public:
  void out(std::string_view) override {}
  void err(std::string_view) override {}
};

using bytes = std::vector<std::uint8_t>;
namespace reference = test::reference;

// The first frame's Info tag, by the reference: a tag lies inside its frame,
// so none is found in a frame without a length, nor past a frame shorter
// than the tag.
std::optional<reference::info_tag> info_tag_of(const bytes& file, std::int64_t first) {
  return reference::find_info_tag(reference::frame_at(file, static_cast<std::size_t>(first)));
}

struct layout {
  bool located = false;
  std::int64_t first_frame = 0;
  std::map<std::int64_t, std::uint8_t> may_change;  // offset: the bits that may change there
  std::vector<std::int64_t> frames;                 // the frames the walk may visit
  std::int64_t first_reach = 6;                     // the first frame's bytes that change together
  bool tag_inside = false;  // the first frame's Info tag lies inside the MPEG data, where it is kept
  // The later frames of the chain that hold an Info tag inside the MPEG
  // data: the parts of a joined file, whose tags are kept too.
  std::vector<std::int64_t> later_tags;
};

// Where the tool may write, worked out from the original bytes: the flag
// bits of each header of the frame chain from the first frame to the end of
// the MPEG data, the CRC word of each protected one that lies inside the
// frame, the file and the data, and the CRC fields of an Info tag that lies
// inside them too.
// The update pass over the file, or none where it fails.
std::optional<frame_data> located(run_file&& file) {
  try {
    return locate_frame_data(std::move(file));
  } catch (const failure&) {
    return std::nullopt;
  }
}

layout allowed_changes(const bytes& original) {
  layout l;
  memory_file_system fs;
  fs.files["f"].bytes = original;
  std::int64_t data_length = 0;
  result<run_file> opened = open_run_file("f", true, fs, {});
  if (!opened.ok()) return l;
  const std::optional<frame_data> data = located(std::move(opened.value()));
  if (!data) return l;  // a container the tool refuses: nothing may change
  l.first_frame = data->first_frame;
  data_length = data->data_length;
  l.located = true;
  const auto size = static_cast<std::int64_t>(original.size());
  const std::int64_t data_end = l.first_frame + data_length;

  for (std::int64_t at = l.first_frame; at + 4 <= size;) {
    const bool first = at == l.first_frame;
    const reference::byte_view header = reference::byte_view(original).subspan(static_cast<std::size_t>(at), 4);
    if (!first && (!reference::has_sync(header) || at + 4 > data_end)) break;
    l.frames.push_back(at);
    l.may_change[at + 2] = 0x01;
    l.may_change[at + 3] = 0x0F;
    const std::optional<std::size_t> length = reference::frame_length(header);
    const std::int64_t crc_reach = std::min({at + static_cast<std::int64_t>(length.value_or(0)), size, data_end});
    if (reference::fields_of(header).crc_word && at + 6 <= crc_reach) {
      l.may_change[at + 4] = l.may_change[at + 5] = 0xFF;
    }
    const auto tag = info_tag_of(original, at);
    const bool tag_inside = tag && at + static_cast<std::int64_t>(tag->end()) <= data_end;
    if (tag_inside) {
      for (std::size_t i = tag->music_crc_at(); i < tag->end(); ++i) {
        l.may_change[at + static_cast<std::int64_t>(i)] = 0xFF;
      }
    }
    if (first) {
      // Its header, CRC word and Info tag are written in one piece.
      l.tag_inside = tag_inside;
      if (tag_inside) l.first_reach = static_cast<std::int64_t>(tag->end());
    } else if (tag_inside) {
      l.later_tags.push_back(at);
    }
    if (!length) break;
    at += static_cast<std::int64_t>(*length);
  }
  return l;
}

bytes slice(const bytes& b, std::int64_t from, std::int64_t to) {
  const auto end = std::min(static_cast<std::size_t>(to), b.size());
  return bytes(b.begin() + from, b.begin() + static_cast<std::ptrdiff_t>(end));
}

// Each frame as it was or as a run without failure left it: its header
// and CRC word, and for the first frame everything up to its Info tag's end;
// and each later tag's CRC fields, which go to the file together.
std::string frames_old_or_new(const layout& l, const bytes& original, const bytes& complete, const bytes& after) {
  const auto old_or_new = [&](std::int64_t from, std::int64_t to) {
    const bytes now = slice(after, from, to);
    return now == slice(original, from, to) || now == slice(complete, from, to);
  };
  for (const std::int64_t at : l.frames) {
    if (!old_or_new(at, at + (at == l.first_frame ? l.first_reach : 6))) {
      return "the frame at " + std::to_string(at) + " is neither old nor new";
    }
  }
  for (const std::int64_t at : l.later_tags) {
    const auto fields = at + static_cast<std::int64_t>(info_tag_of(original, at)->music_crc_at());
    if (!old_or_new(fields, fields + 4)) return "the Info tag at " + std::to_string(at) + " is neither old nor new";
  }
  return "";
}

bool tag_crc_verifies(const bytes& file, std::int64_t first) {
  const auto tag = info_tag_of(file, first);
  return tag && reference::tag_crc_verifies(reference::frame_at(file, static_cast<std::size_t>(first)), *tag);
}

// The four flag fields of the header at offset at, in the order of the options.
std::array<int, 4> flags_at(const bytes& file, std::int64_t at) {
  const reference::header_fields h =
      reference::fields_of(reference::byte_view(file).subspan(static_cast<std::size_t>(at), 4));
  return {h.private_bit, h.copyright, h.original, h.emphasis};
}

int run(const std::vector<std::string>& words, memory_file_system& fs) {
  std::vector<const char*> argv{"tessik"};
  for (const auto& w : words) argv.push_back(w.c_str());
  quiet_console con;
  return run_tessik(static_cast<int>(argv.size()), argv.data(), con, fs);
}

// The first field in which the scan differs from the reference's walk, or
// empty. The CRC verdicts are compared only where the reference can lay out
// every frame's CRC: for an MPEG-1 Layer II frame at a bitrate that its
// mode does not allow, the standard gives no allocation table.
std::string scan_differs(const scan_findings& s, const reference::scan_counts& c) {
  const auto end = s.end.kind == end_kind::data_end  ? reference::chain_end::data_end
                   : s.end.kind == end_kind::no_sync ? reference::chain_end::no_sync
                                                     : reference::chain_end::no_length;
  const auto tag = s.info_tag == tag_check::ok      ? reference::check::ok
                   : s.info_tag == tag_check::torn  ? reference::check::torn
                   : s.info_tag == tag_check::wrong ? reference::check::wrong
                                                    : reference::check::none;
  const auto music = s.music_crc == music_check::ok      ? reference::check::ok
                     : s.music_crc == music_check::wrong ? reference::check::wrong
                                                         : reference::check::none;
  const bool crcs_laid_out = c.crc_without_table == 0;
  const std::pair<const char*, bool> same[] = {
      {"frames", s.frames == c.frames},
      {"end", s.end.kind != end_kind::stopped && s.end.kind != end_kind::failed && end == c.end},
      {"end_offset", s.end.at == static_cast<std::int64_t>(c.end_offset)},
      {"last_frame_cut", s.last_frame_cut == c.last_frame_cut},
      {"private", s.private_bit == c.private_bit},
      {"copyright", s.copyright == c.copyright},
      {"original", s.original == c.original},
      {"emphasis", s.emphasis == c.emphasis},
      {"first_differing",
       s.first_differing == (c.first_differing ? static_cast<std::int64_t>(*c.first_differing) : -1)},
      {"crc_frames", s.crc_frames == c.crc_frames},
      {"crc_ok", !crcs_laid_out || s.crc_ok == c.crc_ok},
      {"crc_torn", !crcs_laid_out || s.crc_torn == c.crc_torn},
      {"crc_wrong", !crcs_laid_out || s.crc_wrong == c.crc_wrong},
      {"crc_unchecked", !crcs_laid_out || s.crc_unchecked == c.crc_unchecked},
      {"crc counts", s.crc_ok + s.crc_torn + s.crc_wrong + s.crc_unchecked == s.crc_frames},
      {"info_tag", tag == c.info_tag},
      {"music_crc", music == c.music_crc},
      {"samples", s.samples == c.samples},
      {"seconds", std::abs(s.seconds - c.seconds) <= 1e-9 * (1 + c.seconds)},
      {"bitrate_min", s.bitrate_min == c.bitrate_min},
      {"bitrate_max", s.bitrate_max == c.bitrate_max},
      {"joins", s.joins == c.joins},
      {"joins_wrong", s.joins_wrong == c.joins_wrong},
  };
  for (const auto& [field, equal] : same) {
    if (!equal) return std::string("the scan's ") + field + " differs from a plain walk's";
  }
  return "";
}

// The scan of the original bytes: it fails as the report pass fails, writes
// nothing, and otherwise counts what a plain walk over the MPEG data, as the
// locator measures it, counts.
std::string check_scan(const bytes& original, std::size_t window_limit) {
  memory_file_system fs;
  auto& file = fs.files["in.mp3"];
  file.bytes = original;
  file.window_limit = window_limit;
  result<scan_findings> scanned = scan_file("in.mp3", fs, {});
  if (file.writes != 0 || file.bytes != original) return "the scan wrote";
  result<run_file> opened = open_run_file("in.mp3", false, fs, {});
  if (!opened.ok()) return "the file cannot be opened again";
  const probe_result probe = probe_first_frame(opened.value());
  if (probe.failed || !scanned.ok()) {
    if (!probe.failed || scanned.ok() || scanned.error().kind != probe.failed.kind) {
      return "the scan fails where the report pass does not, or the other way round";
    }
    return "";
  }
  result<run_file> again = open_run_file("in.mp3", true, fs, {});
  if (!again.ok()) return "the file cannot be opened again";
  const std::optional<frame_data> data = located(std::move(again.value()));
  if (!data) return "the scan takes a file that the update pass refuses";
  const std::int64_t first = data->first_frame;
  const std::int64_t data_end =
      std::max(first, std::min(first + data->data_length, static_cast<std::int64_t>(original.size())));
  const scan_findings& s = scanned.value();
  if (s.found.first_frame != first || s.data_end != data_end) return "the scan's MPEG data lies elsewhere";
  return scan_differs(s,
                      reference::scan(original, static_cast<std::size_t>(first), static_cast<std::size_t>(data_end)));
}
#if !defined(_WIN32)
// The same run on a real file, walked into mapped pages as the program
// walks it: the status and the bytes it leaves.
std::pair<int, bytes> run_mapped(const std::vector<std::string>& words, const bytes& original) {
  static const bus_fault_handler faults;
  static const std::string folder = [] {
    std::string pattern =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm/tessik-fuzz-XXXXXX" : "/tmp/tessik-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data()) ? pattern : "");
  }();
  const std::string path = folder + "/in.mp3";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(original.data()), static_cast<std::streamsize>(original.size()));
  }
  std::vector<const char*> argv{"tessik"};
  for (std::size_t i = 0; i + 1 < words.size(); ++i) argv.push_back(words[i].c_str());
  argv.push_back(path.c_str());
  quiet_console con;
  posix_file_system fs;
  const int status = run_tessik(static_cast<int>(argv.size()), argv.data(), con, fs, &faults);
  std::ifstream in(path, std::ios::binary);
  bytes after{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::filesystem::remove(path);
  return {status, after};
}
#endif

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

  const std::string scan = check_scan(original, file.window_limit);
  if (!scan.empty()) return scan;

  const int status = run(words, fs);

  static const std::set<int> errors = {-1, -2, -3, -4, -6, -7, -8, -9};
  if (!(status >= 0 && status <= 31) && !errors.count(status)) return "invalid status " + std::to_string(status);
  const bytes& after = file.bytes;
  if (after.size() != original.size()) return "the file's length changed";

  const bool show_mode = words.size() == 1;
#if !defined(_WIN32)
  // Walked into mapped pages, the same run leaves the same bytes.
  if (!show_mode && !failure && !original.empty()) {
    const auto [mapped_status, mapped_after] = run_mapped(words, original);
    if (mapped_status != status) return "walked into mapped pages, the status differs";
    if (mapped_after != after) return "walked into mapped pages, the bytes differ";
  }
#endif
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
    if (allowed.tag_inside && tag_crc_verifies(original, allowed.first_frame) &&
        !tag_crc_verifies(after, allowed.first_frame)) {
      return "the Info tag's CRC no longer verifies";
    }
    // A walk that ended on its own, well or not, or by a failed read, which
    // leaves known what reached the file, keeps every tag of the chain, its
    // music CRC too where it matched (the first 64 later tags: those past
    // them are left as they are); one that a failed write or close ended
    // may leave a later tag that it met torn by the flags, which a rerun
    // sets right.
    if (!failure || (failure & 3) == 1) {
      std::vector<std::int64_t> tags;
      for (const std::int64_t at : allowed.later_tags) {
        if (tags.size() == 64) break;
        if (tag_crc_verifies(original, at)) tags.push_back(at);
      }
      if (allowed.tag_inside) tags.push_back(allowed.first_frame);
      for (const std::int64_t at : tags) {
        const auto frame = static_cast<std::size_t>(at);
        if ((tag_crc_verifies(original, at) && !tag_crc_verifies(after, at)) ||
            (reference::info_tag_verifies(original, frame) && !reference::info_tag_verifies(after, frame))) {
          return "the Info tag at " + std::to_string(at) + " no longer verifies";
        }
      }
    }
  }

  if (status < 0 || !allowed.located) return "";
  if (allowed.frames.empty() || allowed.frames.front() != allowed.first_frame) {
    return "a successful change run without a first frame";
  }
  // A successful change run: every frame of the chain, the first one
  // included, carries each given field, with the chosen value or, for a
  // keep choice, the first frame's; a field not given stays as it was.
  const std::array<int, 4> first_before = flags_at(original, allowed.first_frame);
  const int keep[] = {2, 2, 2, 4};
  for (const std::int64_t at : allowed.frames) {
    const std::array<int, 4> before = flags_at(original, at), now = flags_at(after, at);
    for (std::size_t i = 0; i < 4; ++i) {
      const bool given = choose & (1 << i);
      const int expected = !given ? before[i] : choices[i] != keep[i] ? choices[i] : first_before[i];
      if (now[i] != expected) {
        return (at == allowed.first_frame ? std::string("first frame") : "the frame at " + std::to_string(at)) +
               " lacks the chosen " + option_words[i];
      }
    }
  }
  const reference::byte_view first_header =
      reference::byte_view(after).subspan(static_cast<std::size_t>(allowed.first_frame), 4);
  if (status != reference::flag_code(reference::fields_of(first_header))) {
    return "status is not the flag code of the first frame";
  }
  return "";
}

}  // namespace tessik::fuzz
