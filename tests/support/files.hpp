// SPDX-License-Identifier: MIT
// Temporary folders and whole-file reads and writes for the tests.
#pragma once

#include <cstdint>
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

}  // namespace tessik::test
