// SPDX-License-Identifier: MIT
// The POSIX file layer's mapping, on real files: what a failed populate
// stands for. Only a populate for writing of pages that have no blocks, on
// a file system with none left, is out of space; a read that fails is an
// I/O error, whatever the file system says of its free blocks.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "io/posix_file.hpp"
#include "support/files.hpp"

namespace tessik::test {
namespace {

TEST(PosixMapping, WhatAFailedPopulateStandsFor) {
  small_tmpfs full("1m");
  if (!full.mounted()) GTEST_SKIP() << full.why_not();
  constexpr std::size_t PAGE = 4096, DATA = 2 * PAGE, SIZE = 8 * PAGE;
  const std::string path = full.file("sparse");
  write_file(path, bytes(DATA, 0x5A));
  std::filesystem::resize_file(path, SIZE);  // a hole after two pages of data
  full.fill();

  posix_file_system fs;
  failure why;
  const std::unique_ptr<raw_file> file = fs.open(path.c_str(), open_mode::update, why);
  ASSERT_TRUE(file) << why.system_error;
  EXPECT_TRUE(file->has_hole(DATA, SIZE));
  EXPECT_FALSE(file->has_hole(0, DATA));
  const std::unique_ptr<mapped_range> mapping = file->map(0, SIZE, true);
  ASSERT_TRUE(mapping);
  if (mapping->populate(0, 1, false) == EINVAL) GTEST_SKIP() << "the kernel cannot populate (Linux 5.14 on)";

  struct populate_case {
    const char* name;
    std::size_t from, to;
    bool for_writing;
    int error;
  };
  const populate_case cases[] = {
      {"data, for reading", 0, DATA, false, 0},
      {"data, for writing", 0, DATA, true, 0},
      // On tmpfs a read of a hole through a mapping needs a page too.
      {"a hole, for reading", DATA, SIZE, false, EIO},
      {"a hole, for writing", DATA, SIZE, true, ENOSPC},
      {"data and a hole, for writing", PAGE, SIZE, true, ENOSPC},
  };
  for (const populate_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mapping->populate(c.from, c.to, c.for_writing), c.error);
  }
}

}  // namespace
}  // namespace tessik::test
