// SPDX-License-Identifier: MIT
// A change on a file system that keeps writes in the page cache and writes
// them back at close, where a failed write-back is reported (FUSE, NFS,
// SMB): stores reach the server in the kernel's order, not in the
// program's. However the write-back fails, the run ends -9 with the
// system's text, and the walk, which writes the rest back and waits for it
// before the first frame's writes (mapped: msync; copied: fdatasync),
// leaves the first frame's header, what show mode reports, as it was on
// the server. The file system is the
// tests' own (support/failing_fs.cpp), which fails the write requests it is
// told to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "support/expected_texts.hpp"
#include "support/frame_checks.hpp"
#include "support/process.hpp"
#include "support/tool_case.hpp"
#include "support/tools.hpp"

namespace tessik::test {
namespace {

constexpr std::size_t PAGE = 4096;

// The failing file system mounted over a backing folder for one test and
// unmounted at its end, or the reason it cannot be mounted here.
class failing_mount {
 public:
  failing_mount() {
    if (std::string(TESSIK_FAILING_FS).empty()) {
      refused_ = "built without libfuse3 (apt-get install libfuse3-dev)";
      package_missing_ = true;
      return;
    }
    const int fuse = open("/dev/fuse", O_RDWR);
    if (fuse == -1) {
      refused_ = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
      return;
    }
    close(fuse);
    if (geteuid() != 0 && !program_exists("fusermount3")) {
      refused_ = "not root, and no fusermount3 (apt-get install fuse3)";
      package_missing_ = true;
      return;
    }
    control(" ");
    const process_result mounted = run_process({TESSIK_FAILING_FS, backing_.path(), point_.path(), control_});
    if (mounted.status != 0) {
      refused_ = "the kernel refused the FUSE mount: " + mounted.err;
      return;
    }
    mounted_ = true;
  }
  failing_mount(const failing_mount&) = delete;
  failing_mount& operator=(const failing_mount&) = delete;
  ~failing_mount() {
    if (!mounted_) return;
    if (run_process({"fusermount3", "-u", point_.path()}).status != 0) run_process({"umount", point_.path()});
  }

  const std::string& refused() const { return refused_; }
  // Refused for want of a Debian package, not by the kernel.
  bool package_missing() const { return package_missing_; }
  // The file's name through the mount, and where the server keeps it.
  std::string mounted(const std::string& name) const { return point_.file(name); }
  std::string backing(const std::string& name) const { return backing_.file(name); }
  // What the server fails from the next open of a file on.
  void control(const std::string& lines) const { std::ofstream(control_) << lines << "\n"; }
  std::string log() const { return control_ + ".log"; }

 private:
  temp_dir backing_, point_, own_;
  std::string control_ = own_.file("control");
  std::string refused_;
  bool package_missing_ = false;
  bool mounted_ = false;
};

std::size_t lines_with(const std::string& path, const std::string& word) {
  std::ifstream in(path);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line);) n += line.rfind(word, 0) == 0;
  return n;
}

TEST(WriteBack, AFailedWriteBackLeavesTheFirstFrameAsItWas) {
  TESSIK_LINUX_ONLY("a FUSE file system of the tests");
  failing_mount fs;
  if (fs.package_missing() && all_tools_required()) GTEST_FAIL() << fs.refused() << " (TESSIK_REQUIRE_ALL_TOOLS=1)";
  if (!fs.refused().empty()) GTEST_SKIP() << fs.refused();
  // Protected frames and an Info tag, several write-back requests long.
  const bytes original = long_stream(read_file(fixture("lame_crc.mp3")), 400 * 1024);
  const std::string name = "in.mp3";
  const std::string path = fs.mounted(name);
  const std::vector<std::string> command = tessik_command({"-c", "1", path});

  // A run that nothing fails: what it leaves, and how many write requests
  // its write-back takes.
  write_file(fs.backing(name), original);
  fs.control("log " + fs.log());
  const process_result clean = run_process(command);
  ASSERT_EQ(clean.out, SET_COPYRIGHT + SUCCESS);
  ASSERT_EQ(clean.err, "");
  ASSERT_EQ(clean.status, 12);
  const bytes complete = read_file(fs.backing(name));
  ASSERT_NE(complete, original);
  const std::size_t writes = lines_with(fs.log(), "write ");
  ASSERT_GT(writes, 3u) << "the write-back took too few requests to fail one in the middle";

  // Each request failed in turn, the first frame's own among them.
  for (std::size_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write request " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
    ASSERT_EQ(unlink(path.c_str()), 0);  // a new file: no page of the last run stays cached
    write_file(fs.backing(name), original);
    fs.control("fail-write " + std::to_string(n));
    const process_result failed = run_process(command);
    const bytes after = read_file(fs.backing(name));
    EXPECT_EQ(failed.out, SET_COPYRIGHT + FAILURE);
    EXPECT_EQ(failed.err, file_error(path, "Input/output error"));
    EXPECT_EQ(failed.status, seen_status(-9));
    ASSERT_EQ(after.size(), original.size());
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 4, original.begin()))
        << "the first frame's header reached the file before the rest failed";
    EXPECT_EQ(frames_whole(original, complete, after, 0, PAGE), "");
  }
}

}  // namespace
}  // namespace tessik::test
