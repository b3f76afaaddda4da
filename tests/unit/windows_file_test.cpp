// SPDX-License-Identifier: MIT
// The Windows file layer, on real files: offsets past 4 GiB reach their
// place, and the system's errors read as the C runtime reads them.
#include "io/windows_file.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "support/files.hpp"

namespace tessik::test {
namespace {

TEST(WindowsFile, OffsetsPast4GiB) {
  temp_dir dir;
  const std::string path = dir.file("large.bin");
  write_file(path, bytes{1, 2, 3});
  windows_file_system fs;
  failure why;
  auto file = fs.open(path.c_str(), open_mode::update, why);
  ASSERT_TRUE(file) << why.system_error;

  // A hole up to there: no disk space is needed. Cut to 32 bits, the
  // offset would put the bytes at 1 GiB.
  const std::uint64_t high = (5ull << 30) + 7;
  const std::uint8_t data[] = {0xA1, 0xB2, 0xC3, 0xD4};
  ASSERT_EQ(file->write_at(high, data, sizeof data), 0);
  std::uint64_t size = 0;
  ASSERT_EQ(file->size(size), 0);
  EXPECT_EQ(size, high + sizeof data);

  std::uint8_t back[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const io_result to_end = file->read_at(high - 2, back, sizeof back);
  EXPECT_EQ(to_end.error, 0);
  ASSERT_EQ(to_end.count, 6u) << "a read that reaches the end gives what there is";
  EXPECT_EQ(bytes(back, back + 6), (bytes{0, 0, 0xA1, 0xB2, 0xC3, 0xD4}));
  const io_result low = file->read_at(high - (4ull << 30), back, 4);
  EXPECT_EQ(low.count, 4u);
  EXPECT_EQ(bytes(back, back + 4), bytes(4, 0)) << "the bytes landed 4 GiB too low";
  const io_result past = file->read_at(high + 100, back, 4);
  EXPECT_EQ(past.count, 0u);
  EXPECT_EQ(past.error, 0);
  EXPECT_EQ(file->close(), 0);
}

TEST(WindowsFile, ErrorsAsTheCRuntimeMapsThem) {
  const std::pair<unsigned long, int> cases[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},   {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_BAD_NETPATH, ENOENT},       {ERROR_ACCESS_DENIED, EACCES},    {ERROR_SHARING_VIOLATION, EACCES},
      {ERROR_LOCK_VIOLATION, EACCES},    {ERROR_WRITE_PROTECT, EACCES},    {ERROR_SHARING_BUFFER_EXCEEDED, EACCES},
      {ERROR_NOT_READY, EACCES},         {ERROR_DISK_FULL, ENOSPC},        {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_ENOUGH_MEMORY, ENOMEM}, {ERROR_INVALID_HANDLE, EBADF},    {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_ALREADY_EXISTS, EEXIST},    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY}, {ERROR_BAD_EXE_FORMAT, ENOEXEC},
      {ERROR_HANDLE_EOF, EINVAL},        {ERROR_SUCCESS, EINVAL},          {ERROR_IO_DEVICE, EINVAL},
  };
  for (const auto& [code, expected] : cases) EXPECT_EQ(errno_from_windows_error(code), expected) << code;
}

}  // namespace
}  // namespace tessik::test
