// SPDX-License-Identifier: MIT
// The C API's handles, through the shared library as a C program links it:
// what only they do, beside what they share with the one-call wrappers
// (both_forms_test.cpp): one open and one lock for any number of calls,
// sized structs of older callers, a read-only handle, the lock waits, the
// caller's descriptors and HANDLEs, wide paths, threads on one handle.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <linux/fs.h>
#endif

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/api_support.hpp"
#include "support/files.hpp"
#include "support/frame_checks.hpp"
#include "support/mpeg_bytes.hpp"
#include "support/reference.hpp"
#include "tessik/tessik.h"

namespace tessik::test {
namespace {

const header PLAIN = {0xFF, 0xFB, 0x90, 0x64};

// What the walk did: headers and CRC words changed, CRCs set right, and
// where the walk ended.
TEST(CApiHandle, TheChangeReport) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  const bytes file = read_file(fixture("lame_crc.mp3"));
  write_file(path, file);
  tessik_file* f = nullptr;
  const tessik_open_options o = for_update();
  ASSERT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
  tessik_change_report report;
  tessik_change_report_init(&report);
  const tessik_edit copyright = edit({L, 1, L, L});
  EXPECT_EQ(tessik_file_change(f, &copyright, &report, nullptr), 12);
  const auto offsets = reference::frame_offsets(file, 0);
  EXPECT_EQ(report.frames, offsets.size());
  EXPECT_EQ(report.headers_changed, offsets.size());
  std::uint64_t protected_frames = 0;
  for (const std::size_t at : offsets) protected_frames += (file[at + 1] & 1) == 0;
  EXPECT_EQ(report.crcs_changed, protected_frames);
  EXPECT_EQ(report.end, TESSIK_CHANGE_DATA_END);
  EXPECT_EQ(report.end_offset, static_cast<std::int64_t>(file.size()));
  EXPECT_EQ(report.tags_changed, 1u);  // the encoder's Info tag
  // The same change again on the same handle changes nothing more.
  EXPECT_EQ(tessik_file_change(f, &copyright, &report, nullptr), 12);
  EXPECT_EQ(report.headers_changed, 0u);
  EXPECT_EQ(report.crcs_changed, 0u);
  EXPECT_EQ(report.tags_changed, 0u);
  tessik_close(f);
}

// A caller built against an older, smaller struct: the library reads and
// fills no more than its size, and says how much it filled.
TEST(CApiHandle, StructsOfAnOlderSmallerSize) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  // Open options that end before the wait: read-only, waiting as long as it takes.
  tessik_open_options o = for_update();
  o.size = offsetof(tessik_open_options, update);
  tessik_file* f = nullptr;
  ASSERT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
  const tessik_edit copyright = edit({L, 1, L, L});
  EXPECT_EQ(tessik_file_change(f, &copyright, nullptr, nullptr), TESSIK_CANNOT_UPDATE) << "update was not read";
  tessik_first_frame info;
  std::memset(&info, 0xAB, sizeof info);
  info.size = offsetof(tessik_first_frame, flag_code);
  EXPECT_EQ(tessik_file_info(f, &info), 4);
  EXPECT_EQ(info.original, 1);
  EXPECT_EQ(info.flag_code, static_cast<int>(0xABABABAB));
  tessik_file_error e;
  std::memset(&e, 0xAB, sizeof e);
  e.size = offsetof(tessik_file_error, system_error);
  EXPECT_EQ(tessik_file_last_error(f, &e), 0);
  EXPECT_EQ(e.kind, TESSIK_KIND_NONE);
  EXPECT_EQ(e.system_error, static_cast<int>(0xABABABAB));
  // A size too small for the size field itself is refused.
  tessik_scan_result r;
  r.size = 1;
  EXPECT_EQ(tessik_file_scan(f, &r, nullptr), TESSIK_USAGE);
  EXPECT_EQ(last_error(f).kind, TESSIK_KIND_BAD_ARGUMENT);
  tessik_close(f);
  tessik_edit older = copyright;
  older.size = offsetof(tessik_edit, copyright);  // the copyright field unknown to it: left
  o = for_update();
  ASSERT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
  EXPECT_EQ(tessik_file_change(f, &older, nullptr, nullptr), TESSIK_USAGE) << "no field left to change";
  // The change report before it gave the flags after the change.
  tessik_change_report report;
  std::memset(&report, 0xAB, sizeof report);
  report.size = offsetof(tessik_change_report, private_bit);
  EXPECT_EQ(tessik_file_change(f, &copyright, &report, nullptr), 12);
  EXPECT_EQ(report.size, offsetof(tessik_change_report, private_bit));
  EXPECT_EQ(report.end_offset, static_cast<std::int64_t>(frames(PLAIN, 3).size()));
  EXPECT_EQ(report.private_bit, static_cast<int>(0xABABABAB)) << "filled past its size";
  tessik_close(f);
}

#if !defined(_WIN32)
// A handle opened read-only is not for a change; a success after it clears
// the error.
TEST(CApiHandle, AReadOnlyHandleIsNotForAChange) {
  temp_dir dir;
  const std::string path = dir.file("plain.mp3");
  write_file(path, frames(PLAIN, 2));
  tessik_file* f = nullptr;
  ASSERT_EQ(tessik_open(path.c_str(), nullptr, &f, nullptr), 0);
  const tessik_edit copyright = edit({L, 1, L, L});
  EXPECT_EQ(tessik_file_change(f, &copyright, nullptr, nullptr), TESSIK_CANNOT_UPDATE);
  const tessik_file_error e = last_error(f);
  EXPECT_EQ(e.kind, TESSIK_KIND_CANNOT_UPDATE);
  EXPECT_EQ(e.system_error, EBADF);
  EXPECT_EQ(std::string(e.message), path + ": cannot be opened for writing: Bad file descriptor");
  EXPECT_EQ(tessik_file_info(f, nullptr), 4) << "a success clears the error";
  EXPECT_EQ(last_error(f).status, 0);
  tessik_close(f);
}

// Another program that holds the file locked, with flock or with fcntl,
// until it is let go.
class lock_holder {
 public:
  lock_holder(const std::string& path, bool record_lock) {
    int ready[2], release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(release[1]);
      const int fd = open(path.c_str(), O_RDWR);
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const bool locked = fd >= 0 && (record_lock ? fcntl(fd, F_SETLK, &whole) == 0 : flock(fd, LOCK_EX) == 0);
      char c = locked ? 1 : 0;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      while (read(release[0], &c, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char c = 0;
    locked_ = read(ready[0], &c, 1) == 1 && c == 1;
    close(ready[0]);
  }
  ~lock_holder() { let_go(); }
  bool locked() const { return locked_; }
  void let_go() {
    if (release_ < 0) return;
    close(release_);
    release_ = -1;
    waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Another program's lock, taken with flock or with fcntl: not waited for,
// waited for at most some milliseconds, or until a stop request.
TEST(CApiHandle, BusyAndTheWaitForARealLockHolder) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  for (const bool record_lock : {false, true}) {
    SCOPED_TRACE(record_lock ? "fcntl" : "flock");
    lock_holder holder(path, record_lock);
    ASSERT_TRUE(holder.locked());
    struct wait_case {
      int wait;
      std::int64_t wait_ms;
    };
    for (const wait_case& w : {wait_case{TESSIK_WAIT_NEVER, 0}, wait_case{TESSIK_WAIT_AT_MOST, 80}}) {
      tessik_open_options o;
      tessik_open_options_init(&o);
      o.wait = w.wait;
      o.wait_ms = w.wait_ms;
      tessik_file* f = nullptr;
      tessik_file_error e;
      tessik_file_error_init(&e);
      const auto start = std::chrono::steady_clock::now();
      EXPECT_EQ(tessik_open(path.c_str(), &o, &f, &e), TESSIK_BUSY);
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(w.wait_ms));
      EXPECT_EQ(e.kind, TESSIK_KIND_BUSY);
      EXPECT_EQ(std::string(e.message), path + ": is locked by another program");
    }
    // Waiting as long as it takes, until asked to stop.
    tessik_open_options o;
    tessik_open_options_init(&o);
    int asked = 0;
    o.context = &asked;
    o.should_stop = [](void* context) { return ++*static_cast<int*>(context) > 3 ? 1 : 0; };
    tessik_file* f = nullptr;
    EXPECT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), TESSIK_INTERRUPTED);
    EXPECT_EQ(asked, 4);
    holder.let_go();
    // A holder that lets go while the open waits, for a wait of seconds and
    // for the longest, which are waits without end.
    for (const std::int64_t wait_ms : {std::int64_t{10000}, std::int64_t{10000000000000}, INT64_MAX}) {
      SCOPED_TRACE(wait_ms);
      lock_holder holding(path, record_lock);
      ASSERT_TRUE(holding.locked());
      std::thread letting_go([&holding] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        holding.let_go();
      });
      tessik_open_options_init(&o);
      o.wait = TESSIK_WAIT_AT_MOST;
      o.wait_ms = wait_ms;
      EXPECT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
      letting_go.join();
      EXPECT_EQ(tessik_file_info(f, nullptr), 4);
      tessik_close(f);
    }
  }
}

// A descriptor that the caller opened, on a file that the caller renamed:
// the handle works on the file, whatever its name, locks it against other
// opens, and leaves the descriptor open and its offset where it was.
TEST(CApiHandle, ADescriptorOfTheCallersOnARenamedFile) {
  temp_dir dir;
  const bytes file = read_file(fixture("lame_crc.mp3"));
  write_file(dir.file("expected.mp3"), file);
  const tessik_change_request r = request({L, 1, L, 1});
  ASSERT_EQ(tessik_change(dir.file("expected.mp3").c_str(), &r, nullptr, nullptr), 13);

  write_file(dir.file("old.mp3"), file);
  const int fd = open(dir.file("old.mp3").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 7, SEEK_SET), 7);
  std::filesystem::rename(dir.file("old.mp3"), dir.file("new.mp3"));
  tessik_file* f = nullptr;
  const tessik_open_options o = for_update();
  ASSERT_EQ(tessik_open_fd(fd, "song.mp3", &o, &f, nullptr), 0);
  tessik_open_options never;
  tessik_open_options_init(&never);
  never.wait = TESSIK_WAIT_NEVER;
  tessik_file* other = nullptr;
  EXPECT_EQ(tessik_open(dir.file("new.mp3").c_str(), &never, &other, nullptr), TESSIK_BUSY);
  EXPECT_EQ(tessik_file_info(f, nullptr), 4);
  const tessik_edit e = edit({L, 1, L, 1});
  EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), 13);
  EXPECT_EQ(tessik_close(f), 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7) << "the caller's offset moved";
  EXPECT_EQ(tessik_open(dir.file("new.mp3").c_str(), &never, &other, nullptr), 0) << "tessik_close unlocks";
  tessik_close(other);
  EXPECT_TRUE(read_file(dir.file("new.mp3")) == read_file(dir.file("expected.mp3")));
  EXPECT_EQ(close(fd), 0) << "the descriptor stays the caller's";

  // A read-only descriptor reads; a change on it gives TESSIK_CANNOT_UPDATE.
  const int reading = open(dir.file("new.mp3").c_str(), O_RDONLY);
  ASSERT_EQ(tessik_open_fd(reading, nullptr, &o, &f, nullptr), 0);
  EXPECT_EQ(tessik_file_info(f, nullptr), 13);
  EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), TESSIK_CANNOT_UPDATE);
  EXPECT_EQ(std::string(last_error(f).message),
            "descriptor " + std::to_string(reading) + ": cannot be opened for writing: Bad file descriptor");
  tessik_close(f);
  close(reading);
}

// The append-only attribute (chattr +a) of a file, set for a test and taken
// off again so that the folder can be removed; refused without root or on
// a file system that has no such attribute.
class append_only_attribute {
 public:
  explicit append_only_attribute(const std::string& path) : path_(path) { error_ = set(true); }
  append_only_attribute(const append_only_attribute&) = delete;
  append_only_attribute& operator=(const append_only_attribute&) = delete;
  ~append_only_attribute() {
    if (error_ == 0) set(false);
  }
  int error() const { return error_; }

 private:
  int set(bool on) {
#if defined(__linux__)
    const int fd = open(path_.c_str(), O_RDONLY);
    if (fd < 0) return errno;
    int flags = 0;
    int error = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? 0 : errno;
    flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
    if (error == 0 && ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) error = errno;
    close(fd);
    return error;
#else
    (void)on;
    return ENOTSUP;
#endif
  }

  std::string path_;
  int error_ = 0;
};

// A descriptor open for writing with O_APPEND, where pwrite appends, is
// refused for a change as a read-only one is: the same status, kind and
// errno, the reason in the message, the file as it was. So is an
// append-only file, which opens for writing with O_APPEND alone.
TEST(CApiHandle, ADescriptorOpenedForAppendingIsRefusedForAChange) {
  temp_dir dir;
  const bytes file = read_file(fixture("lame_crc.mp3"));
  const std::string path = dir.file("song.mp3");
  const tessik_open_options o = for_update();
  const tessik_edit e = edit({L, 1, L, 1});
  for (const bool append_only : {false, true}) {
    SCOPED_TRACE(append_only ? "append-only file" : "O_APPEND");
    write_file(path, file);
    std::optional<append_only_attribute> attribute;
    if (append_only && attribute.emplace(path).error() != 0) {
      GTEST_SKIP() << "the append-only attribute is refused here (it needs root and a file system such as ext4 or "
                      "xfs): "
                   << std::strerror(attribute->error());
    }
    const int fd = open(path.c_str(), O_RDWR | O_APPEND);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    tessik_file* f = nullptr;
    ASSERT_EQ(tessik_open_fd(fd, "song.mp3", &o, &f, nullptr), 0);
    EXPECT_EQ(tessik_file_info(f, nullptr), 4);
    EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), TESSIK_CANNOT_UPDATE);
    const tessik_file_error error = last_error(f);
    EXPECT_EQ(error.status, TESSIK_CANNOT_UPDATE);
    EXPECT_EQ(error.kind, TESSIK_KIND_CANNOT_UPDATE);
    EXPECT_EQ(error.system_error, EBADF);
    EXPECT_EQ(std::string(error.message), "song.mp3: cannot be changed in place: opened for appending");
    EXPECT_EQ(tessik_close(f), 0);
    EXPECT_EQ(close(fd), 0);
    EXPECT_TRUE(read_file(path) == file) << "the file changed or grew to " << read_file(path).size() << " bytes";
  }
}
#endif

#if defined(_WIN32)
// A name that is not UTF-8 is refused, not altered into another name that
// could lead to another file.
TEST(CApiHandle, ANameThatIsNotUtf8IsRefused) {
  temp_dir dir;
  for (const std::string bad : {"\xFF.mp3", "a\xC3.mp3", "\xC0\xAF.mp3", "\xF4\x90\x80\x80.mp3"}) {
    const std::string path = dir.path() + "\\" + bad;
    tessik_file* f = nullptr;
    tessik_file_error e;
    tessik_file_error_init(&e);
    EXPECT_EQ(tessik_open(path.c_str(), nullptr, &f, &e), TESSIK_CANNOT_READ);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(e.kind, TESSIK_KIND_BAD_NAME);
    EXPECT_STREQ(e.message, "(a name): is not valid UTF-8");
  }
  const std::string good = dir.file("plain.mp3");
  write_file(good, frames(PLAIN, 2));
  tessik_file* f = nullptr;
  ASSERT_EQ(tessik_open(good.c_str(), nullptr, &f, nullptr), 0);
  EXPECT_EQ(tessik_file_info(f, nullptr), 4);
  tessik_close(f);
}

std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The byte that every open locks, as the header gives it.
OVERLAPPED lock_byte() {
  OVERLAPPED o{};
  o.Offset = 0xFFFFFFFE;
  o.OffsetHigh = 0xFFFFFFFF;
  return o;
}

bool lock(HANDLE h, bool exclusive) {
  OVERLAPPED o = lock_byte();
  return LockFileEx(h, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
}

void unlock(HANDLE h) {
  OVERLAPPED o = lock_byte();
  UnlockFileEx(h, 0, 1, 0, &o);
}

HANDLE open_handle(const std::string& path, DWORD access, DWORD flags = 0) {
  return CreateFileW(widened(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags,
                     nullptr);
}

// Paths in UTF-16, in scripts outside the ANSI code page: the file is
// opened, read and changed as the UTF-8 open changes a copy under a name of
// the same folder; a message names the file in UTF-8, a lone surrogate,
// which only UTF-16 can give, as U+FFFD.
TEST(CApiHandle, AWidePathOutsideTheAnsiCodePage) {
  temp_dir dir;
  const std::wstring folder = widened(dir.path()) + L"\\\u03bc\u03bf\u03c5\u03c3\u03b9\u03ba\u03ae \u97f3\u697d";
  const std::string folder_utf8 =
      dir.path() + "\\\xce\xbc\xce\xbf\xcf\x85\xcf\x83\xce\xb9\xce\xba\xce\xae \xe9\x9f\xb3\xe6\xa5\xbd";
  std::filesystem::create_directory(folder);
  const bytes file = read_file(fixture("lame_crc.mp3"));
  // The tests' own reads and writes take narrow names: a copy of an ASCII name.
  const auto put = [&](const std::wstring& path) {
    write_file(dir.file("staged.mp3"), file);
    std::filesystem::rename(dir.file("staged.mp3"), path);
  };
  const auto got = [&](const std::wstring& path) {
    std::filesystem::remove(dir.file("got.mp3"));
    std::filesystem::copy_file(path, dir.file("got.mp3"));
    return read_file(dir.file("got.mp3"));
  };
  const tessik_open_options o = for_update();
  const tessik_edit e = edit({L, 1, L, 1});
  tessik_file* f = nullptr;
  put(folder + L"\\utf8.mp3");
  ASSERT_EQ(tessik_open((folder_utf8 + "\\utf8.mp3").c_str(), &o, &f, nullptr), 0);
  EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), 13);
  EXPECT_EQ(tessik_close(f), 0);
  const bytes expected = got(folder + L"\\utf8.mp3");
  ASSERT_FALSE(expected == file);

  const std::wstring wide = folder + L"\\\u03c4\u03c1\u03b1\u03b3\u03bf\u03cd\u03b4\u03b9.mp3";
  put(wide);
  ASSERT_EQ(tessik_open_w(wide.c_str(), &o, &f, nullptr), 0);
  EXPECT_EQ(tessik_file_info(f, nullptr), 4);
  EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), 13);
  EXPECT_EQ(tessik_close(f), 0);
  EXPECT_TRUE(got(wide) == expected) << "the bytes differ from the UTF-8 open's";

  // Wine makes no file of a name with a lone surrogate: its way to the
  // system is the round trip of the Utf16 unit tests, its message is here.
  const std::wstring missing = folder + L"\\\u306a\u3057" + wchar_t(0xDC00) + L".mp3";
  tessik_file_error error;
  tessik_file_error_init(&error);
  EXPECT_EQ(tessik_open_w(missing.c_str(), nullptr, &f, &error), TESSIK_CANNOT_READ);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(error.kind, TESSIK_KIND_CANNOT_OPEN);
  EXPECT_EQ(error.system_error, ENOENT);
  EXPECT_EQ(std::string(error.message),
            folder_utf8 + "\\\xe3\x81\xaa\xe3\x81\x97\xef\xbf\xbd.mp3: cannot be opened: No such file or directory");
}

// A HANDLE that the caller opened and keeps, read-only, for reading and
// writing, and for overlapped I/O: the handle works on the file, locks it
// against other opens until tessik_close, and stays the caller's, open,
// its file pointer where it was.
TEST(CApiHandle, AHandleOfTheCallers) {
  temp_dir dir;
  const bytes file = read_file(fixture("lame_crc.mp3"));
  write_file(dir.file("expected.mp3"), file);
  const tessik_change_request r = request({L, 1, L, 1});
  ASSERT_EQ(tessik_change(dir.file("expected.mp3").c_str(), &r, nullptr, nullptr), 13);
  const bytes changed = read_file(dir.file("expected.mp3"));
  struct handle_case {
    const char* what;
    DWORD access;
    DWORD flags;
    int status;
    const bytes& after;
    const char* refusal;  // of the change, after the handle's name
    // Another open for update while the handle is open: busy, the library's
    // lock in its way; but a handle that may only append is held read-only
    // under a shared lock, and the other open, kept from update by the
    // handle's write access, opens read-only beside it.
    int other_open;
  };
  const handle_case cases[] = {
      {"read-only", GENERIC_READ, 0, TESSIK_CANNOT_UPDATE, file, ": cannot be opened for writing: Bad file descriptor",
       TESSIK_BUSY},
      // Its writes would go to the end of the file, whatever their offset.
      {"append only", GENERIC_READ | FILE_APPEND_DATA, 0, TESSIK_CANNOT_UPDATE, file,
       ": cannot be changed in place: opened for appending", 0},
      {"read and write", GENERIC_READ | GENERIC_WRITE, 0, 13, changed, nullptr, TESSIK_BUSY},
      {"overlapped", GENERIC_READ | GENERIC_WRITE, FILE_FLAG_OVERLAPPED, 13, changed, nullptr, TESSIK_BUSY},
  };
  const std::string path = dir.file("in.mp3");
  const tessik_open_options o = for_update();
  tessik_open_options never = for_update();
  never.wait = TESSIK_WAIT_NEVER;
  const tessik_edit e = edit({L, 1, L, 1});
  for (const handle_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(path, file);
    const HANDLE h = open_handle(path, c.access, c.flags);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER header_end{};
    header_end.QuadPart = 3;  // at the first header's flag byte
    ASSERT_TRUE(SetFilePointerEx(h, header_end, nullptr, FILE_BEGIN));
    tessik_file* f = nullptr;
    ASSERT_EQ(tessik_open_handle(h, c.status < 0 ? nullptr : "song.mp3", &o, &f, nullptr), 0);
    tessik_file* other = nullptr;
    EXPECT_EQ(tessik_open(path.c_str(), &never, &other, nullptr), c.other_open) << "not locked";
    tessik_close(other);  // NULL when busy
    EXPECT_EQ(tessik_file_info(f, nullptr), 4);
    EXPECT_EQ(tessik_file_change(f, &e, nullptr, nullptr), c.status);
    if (c.status < 0) {
      const tessik_file_error error = last_error(f);
      EXPECT_EQ(error.kind, TESSIK_KIND_CANNOT_UPDATE);
      EXPECT_EQ(error.system_error, EBADF);
      std::ostringstream name;
      name << "handle 0x" << std::hex << reinterpret_cast<std::uintptr_t>(h);
      EXPECT_EQ(std::string(error.message), name.str() + c.refusal);
    }
    EXPECT_EQ(tessik_close(f), 0);
    EXPECT_EQ(tessik_open(path.c_str(), &never, &other, nullptr), 0) << "tessik_close unlocks";
    tessik_close(other);

    LARGE_INTEGER at{};
    EXPECT_TRUE(SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT));
    EXPECT_EQ(at.QuadPart, 3) << "the caller's file pointer moved";
    std::uint8_t byte = 0;
    DWORD n = 0;
    OVERLAPPED from = {};
    from.Offset = 3;
    from.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool read = ReadFile(h, &byte, 1, &n, &from) ||
                      (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &from, &n, TRUE));
    CloseHandle(from.hEvent);
    EXPECT_TRUE(read && n == 1 && byte == c.after[3]) << "the handle does not read after tessik_close";
    EXPECT_TRUE(CloseHandle(h)) << "the handle stays the caller's";
    EXPECT_TRUE(read_file(path) == c.after);
  }
}

// The lock on a HANDLE of the caller's, against a lock on the same byte
// that the caller holds through another handle or through this one: only a
// shared lock takes its place beside another, and where the caller's own
// is exclusive, tessik_close's one unlock leaves the library's shared one.
TEST(CApiHandle, TheLockOfAHandleBesideTheCallersLocks) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, frames(PLAIN, 3));
  struct lock_case {
    bool same_handle;
    bool exclusive;  // the caller's lock
    bool update;     // the library's open
    int status;
    bool shared_after;  // whether another handle can lock shared after tessik_close
  };
  const lock_case cases[] = {
      {false, true, true, TESSIK_BUSY, false}, {false, true, false, TESSIK_BUSY, false},
      {false, false, true, TESSIK_BUSY, true}, {false, false, false, 0, true},
      {true, true, true, TESSIK_BUSY, false},  {true, true, false, 0, true},
      {true, false, true, TESSIK_BUSY, true},  {true, false, false, 0, true},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(std::string(c.same_handle ? "through the same handle, " : "through another handle, ") +
                 (c.exclusive ? "exclusive, " : "shared, ") + (c.update ? "for update" : "read-only"));
    const HANDLE h = open_handle(path, GENERIC_READ | GENERIC_WRITE);
    const HANDLE caller = c.same_handle ? h : open_handle(path, GENERIC_READ);
    const HANDLE third = open_handle(path, GENERIC_READ);
    ASSERT_TRUE(lock(caller, c.exclusive));
    tessik_open_options o = for_update(c.update);
    o.wait = TESSIK_WAIT_NEVER;
    tessik_file* f = nullptr;
    tessik_file_error error;
    tessik_file_error_init(&error);
    EXPECT_EQ(tessik_open_handle(h, "in.mp3", &o, &f, &error), c.status);
    if (c.status == TESSIK_BUSY) {
      EXPECT_STREQ(error.message, "in.mp3: is locked by another program");
    }
    EXPECT_EQ(tessik_close(f), 0);
    const bool shared = lock(third, false);
    if (shared) unlock(third);
    EXPECT_EQ(shared, c.shared_after);
    EXPECT_FALSE(lock(third, true)) << "the caller's lock, or the shared lock left in its place, is gone";
    CloseHandle(third);
    if (!c.same_handle) CloseHandle(caller);
    CloseHandle(h);
  }
}
#endif

// One handle, calls from several threads: they take turns.
TEST(CApiHandle, ThreadsTakeTurnsOnOneHandle) {
  temp_dir dir;
  const std::string path = dir.file("in.mp3");
  write_file(path, read_file(fixture("lame_cbr.mp3")));
  tessik_file* f = nullptr;
  const tessik_open_options o = for_update();
  ASSERT_EQ(tessik_open(path.c_str(), &o, &f, nullptr), 0);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([f, t, &wrong] {
      for (int i = 0; i < 5; ++i) {
        const tessik_edit e = edit({L, t % 2, L, L});
        const int code = tessik_file_change(f, &e, nullptr, nullptr);
        tessik_scan_result r;
        tessik_scan_result_init(&r);
        if (code < 0 || tessik_file_scan(f, &r, nullptr) != 0 || r.copyright[0] + r.copyright[1] != r.frames) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  tessik_close(f);
}

TEST(CApiHandle, VersionNumber) {
  EXPECT_EQ(tessik_version_number(), TESSIK_VERSION_NUMBER);
  EXPECT_EQ(TESSIK_VERSION_NUMBER, 10000 * TESSIK_VERSION_MAJOR + 100 * TESSIK_VERSION_MINOR + TESSIK_VERSION_PATCH);
  EXPECT_STREQ(tessik_strerror(TESSIK_BUSY), "the file is locked by another program");
}

}  // namespace
}  // namespace tessik::test
