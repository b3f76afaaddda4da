// SPDX-License-Identifier: MIT
#include "support/files.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace tessik::test {

// Moves whole files between disk and byte vectors, and gives a test a folder of its own. A read
// that cannot open the file or comes up short throws. The folder's constructor claims an unused
// name and its destructor deletes the tree.
bytes read_file(const std::string& path) {
  // Opened at the end so that tellg gives the size; seekg must then go back to the start before
  // the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  bytes content(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!in) throw std::runtime_error("cannot read " + path);
  return content;
}

std::string fixture(const std::string& name) { return std::string(TESSIK_TEST_DATA) + "/" + name; }

void write_file(const std::string& path, const bytes& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

temp_dir::temp_dir() {
  // mkdtemp's way, on every system: a name that no other folder has yet.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The clock is mixed in because random_device may be deterministic on some systems.
  std::mt19937_64 random{std::random_device{}() ^ now};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("tessik-test-" + std::to_string(random() % 1000000000));
    // False means the name is already taken, so another number is drawn; other failures throw at
    // once.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

temp_dir::~temp_dir() {
  // With an error code, remove_all reports a failure here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace tessik::test
