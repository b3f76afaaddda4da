// SPDX-License-Identifier: MIT
// A handle's open file lent to one call of the core: the core opens, locks
// and closes what it is given as it does for a run of the program, and
// here the open is the handle's, the lock already held, and the close left
// to the handle, so that any number of calls share one open and one lock.
#pragma once

#include <cstdint>
#include <memory>

#include "io/raw_file.hpp"

namespace tessik {

class borrowed_file final : public raw_file {
 public:
  explicit borrowed_file(raw_file& file) : file_(file) {}

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    return file_.read_at(offset, buffer, size);
  }
  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    return file_.write_at(offset, data, size);
  }
  int size(std::uint64_t& size) override { return file_.size(size); }
  int close() override { return 0; }
  lock_result try_lock(bool) override { return lock_result::granted; }
  bool is_named_by(const char*) override { return true; }
  std::size_t window_limit() const override { return file_.window_limit(); }
  // What the walk asks of the file system: where it is not local, the
  // write-back that must come before the first frame.
  bool has_hole(std::uint64_t from, std::uint64_t to) override { return file_.has_hole(from, to); }
  bool on_local_file_system() override { return file_.on_local_file_system(); }
  int sync_data() override { return file_.sync_data(); }

 private:
  raw_file& file_;
};

// Gives the handle's file to the core's opens: for update only where the
// handle was opened for update.
class borrowed_file_system final : public file_system {
 public:
  borrowed_file_system(raw_file& file, failure update_refused) : file_(file), update_refused_(update_refused) {}
  std::unique_ptr<raw_file> open(const char*, open_mode mode, failure& why) override {
    if (mode == open_mode::update && update_refused_) {
      why = update_refused_;
      return nullptr;
    }
    why = {};
    return std::make_unique<borrowed_file>(file_);
  }

 private:
  raw_file& file_;
  failure update_refused_;
};

}  // namespace tessik
