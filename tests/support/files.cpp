// SPDX-License-Identifier: MIT
#include "support/files.hpp"

#include <sys/stat.h>
#if defined(__linux__)
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

namespace tessik::test {

// Reads and writes whole files, hands out temporary folders and looks at a file's state on disk.
// temp_dir owns its folder from constructor to destructor. small_tmpfs builds on it by mounting
// inside a temp_dir of its own, so the mount has to go before that member removes the folder.
// Failures are thrown, except that a tmpfs that cannot be mounted leaves its reason in why_not_
// for the test to read.
bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  bytes content(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(content.data()), static_cast<std::streamsize>(content.size()));
  // A read that comes up short sets the fail bit, so a file that shrank since its size was taken
  // throws instead of returning a tail of zeros.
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
  std::mt19937_64 random{std::random_device{}() ^ now};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("tessik-test-" + std::to_string(random() % 1000000000));
    // create_directory returns false when the folder already exists, which leads to another name;
    // other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + base.string());
}

temp_dir::~temp_dir() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor,
  // which would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

written_state written_state_of(const std::string& path) {
  // On Windows blocks stays 0, so comparing two states there compares just the times.
  written_state state{std::filesystem::last_write_time(path), 0};
#if !defined(_WIN32)
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot look at " + path);
  state.blocks = static_cast<std::int64_t>(st.st_blocks);
#endif
  return state;
}

void set_an_hour_back(const std::string& path) {
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1));
}

small_tmpfs::small_tmpfs(const std::string& size) : path_(dir_.file("tmpfs")) {
#if defined(__linux__)
  std::filesystem::create_directory(path_);
  if (::geteuid() != 0) {
    why_not_ = "mounts a tmpfs, which needs root";
  } else if (::mount("tessik-test", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
#else
  (void)size;
  why_not_ = "mounts a tmpfs, which only Linux has";
#endif
}

small_tmpfs::~small_tmpfs() {
#if defined(__linux__)
  // This body runs before dir_ is destroyed. MNT_DETACH takes the mount out of the tree even while
  // a file on it is open, so dir_ then finds a plain folder to remove.
  if (mounted()) ::umount2(path_.c_str(), MNT_DETACH);
#endif
}

void small_tmpfs::fill() const {
  std::ofstream fill(file("fill"), std::ios::binary);
  const std::vector<char> block(4096, 1);
  // The stream turns false once a write fails, which ends the loop. Call it only when mounted(),
  // or the space taken is not the tmpfs's.
  while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

}  // namespace tessik::test
