// SPDX-License-Identifier: MIT
// Temporary folders and whole-file reads and writes for the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessik::test {

using bytes = std::vector<std::uint8_t>;

bytes read_file(const std::string& path);
// The path of a committed fixture in tests/data/.
std::string fixture(const std::string& name);
void write_file(const std::string& path, const bytes& content);

// A fresh folder under the system's temporary folder, removed with all it holds.
class temp_dir {
 public:
  temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  ~temp_dir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// What the file system holds of a file's writes besides its bytes: its
// modification time and, on POSIX, the blocks it takes (the holes of a
// sparse file take none). A run that writes nothing leaves both.
struct written_state {
  std::filesystem::file_time_type modified;
  std::int64_t blocks = 0;
  bool operator==(const written_state&) const = default;
};
written_state written_state_of(const std::string& path);
// Puts the modification time an hour back, so that any write shows.
void set_an_hour_back(const std::string& path);

// A tmpfs of size (as mount's size= takes it) on a fresh folder, mounted
// while the object lives: on Linux, as root. Where it cannot be mounted,
// why_not says why.
class small_tmpfs {
 public:
  explicit small_tmpfs(const std::string& size);
  small_tmpfs(const small_tmpfs&) = delete;
  small_tmpfs& operator=(const small_tmpfs&) = delete;
  ~small_tmpfs();
  bool mounted() const { return why_not_.empty(); }
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Takes whatever space is left, by a file of its own.
  void fill() const;

 private:
  temp_dir dir_;
  std::string path_;
  std::string why_not_;
};

}  // namespace tessik::test
