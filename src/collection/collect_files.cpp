// SPDX-License-Identifier: MIT
#include "collection/collect_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include "common/utf16.hpp"
#endif

namespace tessik {
namespace {

namespace fs = std::filesystem;

// Names are kept as the program's UTF-8 (on Windows, converted from and to
// the system's UTF-16) or, elsewhere, as the bytes the system gives.
#if defined(_WIN32)
fs::path native_path(const std::string& path) { return fs::path(to_utf16(path)); }
std::string name_of(const fs::path& p) { return to_utf8(p.filename().native()); }
bool ends_with_separator(std::string_view path) {
  return !path.empty() && (path.back() == '\\' || path.back() == '/' || path.back() == ':');
}
constexpr char SEPARATOR = '\\';
#else
fs::path native_path(const std::string& path) { return fs::path(path); }
std::string name_of(const fs::path& p) { return p.filename().native(); }
bool ends_with_separator(std::string_view path) { return !path.empty() && path.back() == '/'; }
constexpr char SEPARATOR = '/';
#endif

// The errno value of a file system error, as a failure carries it.
int errno_of(const std::error_code& ec) {
  const std::error_condition condition = ec.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : EIO;
}

class collector {
 public:
  collector(bool all, const std::function<bool(std::size_t)>& go_on) : all_(all), go_on_(go_on) {}

  bool add_path(const std::string& path) {
    std::error_code ec;
    // A link given on the command line is followed, to a folder too.
    if (fs::is_directory(native_path(path), ec)) return add_folder(path);
    return add_file(path);
  }

  std::vector<collected_file> take() { return std::move(files_); }

 private:
  struct entry {
    std::string name;
    bool folder;
    int error;  // its type could not be learned: it is reported, not walked or left out
  };

  bool add_file(std::string path, failure failed = {}) {
    files_.push_back({std::move(path), failed});
    // Asked at every file, which costs little beside a directory read.
    return go_on_(files_.size());
  }

  bool add_folder(const std::string& path) {
    std::vector<entry> entries;
    std::error_code ec;
    fs::directory_iterator it(native_path(path), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::directory_entry& e = *it;
      // The type the folder's read gave (d_type), else lstat. The type is
      // known even in a folder that can be listed but not searched, and
      // for a name past PATH_MAX, where lstat fails: such a folder is then
      // walked and says itself why it cannot be read.
      std::error_code type_ec;
      const bool link = e.is_symlink(type_ec);
      bool folder = false;
      if (!type_ec && link) {
        // A link to a folder is not followed, so that no walk runs in a
        // circle; a link to anything else is taken as a file, one that
        // leads nowhere too, so that the scan says so.
        std::error_code target_ec;
        if (e.is_directory(target_ec)) continue;
      } else if (!type_ec) {
        folder = e.is_directory(type_ec);
      }
      entries.push_back({name_of(e.path()), folder, type_ec ? errno_of(type_ec) : 0});
    }
    if (ec) {
      // What could be read of the folder, then the folder itself, which
      // the scan does not reach.
      const failure f{failure_kind::cannot_open, errno_of(ec)};
      if (!add_entries(path, entries)) return false;
      return add_file(path, f);
    }
    return add_entries(path, entries);
  }

  bool add_entries(const std::string& folder, std::vector<entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
    const std::string prefix = ends_with_separator(folder) ? folder : folder + SEPARATOR;
    for (const entry& e : entries) {
      const std::string path = prefix + e.name;
      if (e.error != 0) {
        // Neither a file nor a folder that could be told apart: what it
        // holds is unknown, so it is not passed over in silence.
        if (!add_file(path, failure{failure_kind::cannot_open, e.error})) return false;
      } else if (e.folder) {
        if (!add_folder(path)) return false;
      } else if (all_ || has_audio_extension(e.name)) {
        if (!add_file(path)) return false;
      }
    }
    return true;
  }

  bool all_;
  const std::function<bool(std::size_t)>& go_on_;
  std::vector<collected_file> files_;
};

}  // namespace

bool has_audio_extension(std::string_view name) {
  static constexpr std::array<std::string_view, 7> EXTENSIONS = {".mp1",  ".mp2", ".mp3", ".mpa",
                                                                 ".mpga", ".wav", ".rmp"};
  for (const std::string_view extension : EXTENSIONS) {
    if (name.size() < extension.size()) continue;
    const std::string_view end = name.substr(name.size() - extension.size());
    if (std::equal(end.begin(), end.end(), extension.begin(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; })) {
      return true;
    }
  }
  return false;
}

std::vector<collected_file> collect_files(const std::vector<std::string>& paths, bool all,
                                          const std::function<bool(std::size_t found)>& go_on) {
  collector c(all, go_on);
  for (const std::string& path : paths) {
    if (!c.add_path(path)) break;
  }
  return c.take();
}

}  // namespace tessik
