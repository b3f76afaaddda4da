// SPDX-License-Identifier: MIT
// The mapped files under the walk: the system's, and the one held in
// memory that the in-process tests map, record and cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "io/file_stream.hpp"
#include "io/posix_file.hpp"
#include "support/capture_console.hpp"
#include "support/files.hpp"
#include "support/memory_file.hpp"

namespace tessik::test {
namespace {

using event_kind = memory_file_system::event_kind;

bool logged(const memory_file_system::entry& file, event_kind kind) {
  return std::any_of(file.log.begin(), file.log.end(), [kind](const auto& e) { return e.kind == kind; });
}

// The memory file's mapping is the file: a change through it leaves the
// bytes that a copying change leaves, with its populates and stores logged.
TEST(MemoryMapping, AMappedChangeLeavesWhatACopyingOneLeaves) {
  const bytes original = read_file(fixture("lame_crc.mp3"));
  const std::vector<std::string> command = {"-c", "1", "-e", "1", "in.mp3"};
  memory_file_system copying, mapped;
  copying.files["in.mp3"].bytes = original;
  auto& file = mapped.files["in.mp3"];
  file.bytes = original;
  file.mappable = true;
  const bus_fault_handler faults;
  ASSERT_TRUE(faults.installed());
  const in_process_result by_copy = run_in_process(command, copying);
  const in_process_result by_map = run_in_process(command, mapped, &faults);
  EXPECT_EQ(by_map.status, by_copy.status);
  EXPECT_EQ(by_map.out, by_copy.out);
  EXPECT_TRUE(file.bytes == copying.files["in.mp3"].bytes);
  EXPECT_TRUE(logged(file, event_kind::populate_write));
  EXPECT_TRUE(logged(file, event_kind::store));
  EXPECT_FALSE(logged(file, event_kind::write));
  EXPECT_EQ(file.mapped_fd, -1);  // unmapped at close
}

// Cut under the mapping, its pages past the end fault as a real file's do.
TEST(MemoryMapping, ACutUnderTheMappingFaults) {
  memory_file_system fs;
  auto& entry = fs.files["f"];
  entry.bytes = bytes(3 * PAGE, 0x11);
  entry.mappable = true;
  failure why;
  file_stream stream(fs.open("f", open_mode::update, why), UPDATE_BLOCK);
  std::int64_t size = 0;
  ASSERT_FALSE(stream.keep_size(size));
  const bus_fault_handler faults;
  ASSERT_FALSE(stream.map_data(0, size, map_use::writing, faults));
  ASSERT_TRUE(stream.writes_are_single_stores()) << "not mapped";
  const std::uint8_t word[4] = {1, 2, 3, 4};
  EXPECT_FALSE(stream.write_at(2 * PAGE + 8, word, 4));
  entry.cut_to(PAGE / 2);
  EXPECT_EQ(stream.write_at(2 * PAGE + 8, word, 4).kind, failure_kind::cut);
  EXPECT_FALSE(stream.write_at(8, word, 4));  // the page that is left
  EXPECT_EQ(stream.close().kind, failure_kind::cut);
  EXPECT_EQ(entry.bytes.size(), PAGE / 2);
  EXPECT_TRUE(std::equal(word, word + 4, entry.bytes.begin() + 8));
}

// The system's file: a store and its sync reach the file; tmpfs is local.
TEST(PosixMapping, ASyncedStoreIsInTheFileAndTmpfsIsLocal) {
  temp_dir dir;
  const std::string path = dir.file("f");
  write_file(path, bytes(2 * PAGE, 0));
  posix_file_system fs;
  failure why;
  auto file = fs.open(path.c_str(), open_mode::update, why);
  ASSERT_TRUE(file);
  auto range = file->map(100, PAGE, true);
  if (!range) GTEST_SKIP() << "the kernel cannot map the file";
  const std::uint8_t word[4] = {9, 8, 7, 6};
  range->store(PAGE - 2, word, 4);
  EXPECT_EQ(range->sync(0, PAGE), 0);
  range.reset();
  const bytes after = read_file(path);
  EXPECT_TRUE(std::equal(word, word + 4, after.begin() + 100 + PAGE - 2));

  // A memfd lies on the kernel's own tmpfs.
  const int fd = ::memfd_create("f", MFD_CLOEXEC);
  ASSERT_GE(fd, 0);
  descriptor_file_system borrowed(fd);
  auto in_memory = borrowed.open("f", open_mode::read_only, why);
  ASSERT_TRUE(in_memory);
  EXPECT_TRUE(in_memory->on_local_file_system());
  in_memory.reset();
  ::close(fd);
}

}  // namespace
}  // namespace tessik::test
