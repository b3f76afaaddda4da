// SPDX-License-Identifier: MIT
#include "io/windows_file.hpp"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <string>

#include "common/utf16.hpp"

namespace tessik {
namespace {

int last_error() { return errno_from_windows_error(GetLastError()); }

OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

// ReadFile and WriteFile take at most a DWORD of bytes.
constexpr std::size_t LARGEST_CALL = 1u << 30;

class windows_file final : public raw_file {
 public:
  explicit windows_file(HANDLE handle) : handle_(handle) {}
  // A borrowed handle is the caller's: never closed here, its file pointer
  // put back after each read and write, its lock dropped at close. event:
  // what a call waits on where the handle is open for overlapped I/O; the
  // file's own, closed with it.
  windows_file(HANDLE handle, HANDLE event) : handle_(handle), event_(event), borrowed_(true) {}
  windows_file(const windows_file&) = delete;
  windows_file& operator=(const windows_file&) = delete;
  ~windows_file() override { close(); }

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    const kept_pointer kept(*this);
    std::size_t done = 0;
    while (done < size) {
      OVERLAPPED o = overlapped(offset + done);
      DWORD n = 0;
      const DWORD code = finished(
          ReadFile(handle_, buffer + done, static_cast<DWORD>(std::min(size - done, LARGEST_CALL)), &n, &o), o, n);
      if (code == ERROR_HANDLE_EOF) break;
      if (code != 0) return {done, errno_from_windows_error(code)};
      if (n == 0) break;  // end of file
      done += n;
    }
    return {done, 0};
  }

  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    const kept_pointer kept(*this);
    std::size_t done = 0;
    while (done < size) {
      OVERLAPPED o = overlapped(offset + done);
      DWORD n = 0;
      const DWORD code = finished(
          WriteFile(handle_, data + done, static_cast<DWORD>(std::min(size - done, LARGEST_CALL)), &n, &o), o, n);
      if (code != 0) return errno_from_windows_error(code);
      if (n == 0) return EIO;  // no progress: give up rather than spin
      done += n;
    }
    return 0;
  }

  int size(std::uint64_t& size) override {
    LARGE_INTEGER s{};
    if (!GetFileSizeEx(handle_, &s)) return last_error();
    size = static_cast<std::uint64_t>(s.QuadPart);
    return 0;
  }

  int close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    // The system may let a lock outlive its handle for a while: a waiting
    // run gets it at once this way. A borrowed handle stays open: this is
    // its one unlock.
    if (locked_) {
      OVERLAPPED o = at(WINDOWS_LOCK_BYTE);
      UnlockFileEx(handle, 0, 1, 0, &o);
    }
    if (borrowed_) {
      CloseHandle(event_);
      return 0;
    }
    return CloseHandle(handle) ? 0 : last_error();
  }

  lock_result try_lock(bool exclusive) override {
    if (locked_) return lock_result::granted;
    OVERLAPPED o = overlapped(WINDOWS_LOCK_BYTE);
    const DWORD flags = (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY;
    DWORD unused = 0;
    const DWORD code = finished(LockFileEx(handle_, flags, 0, 1, 0, &o), o, unused);
    locked_ = code == 0;
    if (locked_) return lock_result::granted;
    return code == ERROR_LOCK_VIOLATION ? lock_result::busy : lock_result::unsupported;
  }

  bool is_named_by(const char* path) override {
    if (borrowed_) return true;  // no name: the handle is the file
    BY_HANDLE_FILE_INFORMATION mine{}, named{};
    if (!GetFileInformationByHandle(handle_, &mine)) return false;
    // Opened for no access at all, the name's file can be looked at whoever
    // holds it, and however it is shared.
    const HANDLE other = CreateFileW(to_utf16(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(other, &named);
    CloseHandle(other);
    return got && mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
           mine.nFileIndexHigh == named.nFileIndexHigh && mine.nFileIndexLow == named.nFileIndexLow;
  }

 private:
  // The place of a call, with the borrowed handle's event; its low bit
  // keeps the completion off an I/O completion port that the caller may
  // have tied the handle to.
  OVERLAPPED overlapped(std::uint64_t offset) const {
    OVERLAPPED o = at(offset);
    if (event_ != nullptr) o.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(event_) | 1);
    return o;
  }

  // 0 when a call succeeded, else its Windows error; a call that a handle
  // open for overlapped I/O left pending is waited for, since the call's
  // buffer and OVERLAPPED are on this stack.
  DWORD finished(BOOL done, OVERLAPPED& o, DWORD& n) {
    if (done) return 0;
    const DWORD code = GetLastError();
    if (code != ERROR_IO_PENDING) return code;
    return GetOverlappedResult(handle_, &o, &n, TRUE) ? 0 : GetLastError();
  }

  // A positioned read or write moves the file pointer of a handle that is
  // not open for overlapped I/O; a borrowed handle's is put back.
  class kept_pointer {
   public:
    explicit kept_pointer(const windows_file& f) : handle_(f.borrowed_ ? f.handle_ : nullptr) {
      if (handle_ != nullptr && !SetFilePointerEx(handle_, LARGE_INTEGER{}, &at_, FILE_CURRENT)) handle_ = nullptr;
    }
    kept_pointer(const kept_pointer&) = delete;
    kept_pointer& operator=(const kept_pointer&) = delete;
    ~kept_pointer() {
      if (handle_ != nullptr) SetFilePointerEx(handle_, at_, nullptr, FILE_BEGIN);
    }

   private:
    HANDLE handle_;
    LARGE_INTEGER at_{};
  };

  HANDLE handle_;
  HANDLE event_ = nullptr;
  bool borrowed_ = false;
  bool locked_ = false;
};

// The access that a handle was opened with, as the system keeps it with
// the handle (no call of kernel32 tells it); 0 where it cannot be told.
// Looked up at run time, so that the library imports nothing beyond
// KERNEL32.dll and the C runtime.
ACCESS_MASK granted_access(HANDLE handle) {
  static const auto query = reinterpret_cast<decltype(&NtQueryObject)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  PUBLIC_OBJECT_BASIC_INFORMATION info{};
  if (query == nullptr || query(handle, ObjectBasicInformation, &info, sizeof info, nullptr) < 0) return 0;
  return info.GrantedAccess;
}

// None when an open handle is one of a regular file on a volume, else why not.
failure regular_file_failure(HANDLE handle, open_mode mode) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return {failure_kind::not_regular_file, 0};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return open_failure(mode, last_error());
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? open_failure(mode, EISDIR) : failure{};
}

// Whether a full path names a device rather than a file on a volume:
// \\.\NUL, \\.\COM1, \\.\pipe\x, \\.\PhysicalDrive0, and \\?\ paths other
// than those of a drive or a share. Reserved names such as NUL or CON come
// back from GetFullPathNameW in the \\.\ form.
bool names_a_device(const std::wstring& full) {
  if (full.rfind(L"\\\\.\\", 0) == 0) return true;
  if (full.rfind(L"\\\\?\\", 0) != 0) return false;
  const std::wstring rest = full.substr(4);
  const bool drive = rest.size() >= 3 && std::iswalpha(rest[0]) && rest[1] == L':' && rest[2] == L'\\';
  const bool share = rest.size() >= 4 && (rest[0] == L'U' || rest[0] == L'u') && (rest[1] == L'N' || rest[1] == L'n') &&
                     (rest[2] == L'C' || rest[2] == L'c') && rest[3] == L'\\';
  return !drive && !share;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return path;
  full.resize(length);
  return full;
}

}  // namespace

std::unique_ptr<raw_file> windows_file_system::open(const char* path, open_mode mode, failure& why) {
  const std::wstring name = to_utf16(path);
  // A device is refused before it is opened: opening one can act on it, and
  // a disk device would even pass the file-type check below.
  if (names_a_device(full_path(name))) {
    why = {failure_kind::not_regular_file, 0};
    return nullptr;
  }
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = open_failure(mode, EISDIR);
    return nullptr;
  }

  // Other programs may read the file while the tool edits it, and may
  // rename it. A read-only handle lets other programs write, so that show
  // mode works on a file that is being written; an update handle shares no
  // writing, so a file that another program has open for writing is
  // refused instead of edited under it.
  const bool update = mode == open_mode::update;
  const DWORD access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  const DWORD share =
      update ? FILE_SHARE_READ | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE handle =
      CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    why = open_failure(mode, last_error());
    return nullptr;
  }
  auto file = std::make_unique<windows_file>(handle);
  // What took the name's place between the checks and the open.
  why = regular_file_failure(handle, mode);
  return why ? nullptr : std::move(file);
}

std::unique_ptr<raw_file> handle_file_system::open(const char*, open_mode mode, failure& why) {
  const HANDLE handle = handle_;
  DWORD flags = 0;
  if (!GetHandleInformation(handle, &flags)) {  // no handle at all
    why = open_failure(mode, last_error());
    return nullptr;
  }
  why = regular_file_failure(handle, mode);
  if (why) return nullptr;
  // Without FILE_WRITE_DATA a write goes nowhere but the end of the file:
  // with FILE_APPEND_DATA alone the system appends, whatever offset it is
  // given.
  const ACCESS_MASK access = granted_access(handle);
  if (mode == open_mode::update && (access & FILE_WRITE_DATA) == 0) {
    why = (access & FILE_APPEND_DATA) != 0 ? failure{failure_kind::opened_for_appending, 0} : open_failure(mode, EBADF);
    return nullptr;
  }
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) {
    why = open_failure(mode, last_error());
    return nullptr;
  }
  try {
    why = {};
    return std::make_unique<windows_file>(handle, event);
  } catch (...) {
    CloseHandle(event);
    throw;
  }
}

int errno_from_windows_error(unsigned long code) {
  // The C runtime's own table (its _dosmaperr), so that messages read as
  // those of programs that go through the runtime.
  struct entry {
    unsigned long code;
    int error;
  };
  static constexpr entry TABLE[] = {
      {ERROR_INVALID_FUNCTION, EINVAL},    {ERROR_FILE_NOT_FOUND, ENOENT},
      {ERROR_PATH_NOT_FOUND, ENOENT},      {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_ACCESS_DENIED, EACCES},       {ERROR_INVALID_HANDLE, EBADF},
      {ERROR_ARENA_TRASHED, ENOMEM},       {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
      {ERROR_INVALID_BLOCK, ENOMEM},       {ERROR_BAD_ENVIRONMENT, E2BIG},
      {ERROR_BAD_FORMAT, ENOEXEC},         {ERROR_INVALID_ACCESS, EINVAL},
      {ERROR_INVALID_DATA, EINVAL},        {ERROR_INVALID_DRIVE, ENOENT},
      {ERROR_CURRENT_DIRECTORY, EACCES},   {ERROR_NOT_SAME_DEVICE, EXDEV},
      {ERROR_NO_MORE_FILES, ENOENT},       {ERROR_LOCK_VIOLATION, EACCES},
      {ERROR_BAD_NETPATH, ENOENT},         {ERROR_NETWORK_ACCESS_DENIED, EACCES},
      {ERROR_BAD_NET_NAME, ENOENT},        {ERROR_FILE_EXISTS, EEXIST},
      {ERROR_CANNOT_MAKE, EACCES},         {ERROR_FAIL_I24, EACCES},
      {ERROR_INVALID_PARAMETER, EINVAL},   {ERROR_NO_PROC_SLOTS, EAGAIN},
      {ERROR_DRIVE_LOCKED, EACCES},        {ERROR_BROKEN_PIPE, EPIPE},
      {ERROR_DISK_FULL, ENOSPC},           {ERROR_INVALID_TARGET_HANDLE, EBADF},
      {ERROR_WAIT_NO_CHILDREN, ECHILD},    {ERROR_CHILD_NOT_COMPLETE, ECHILD},
      {ERROR_DIRECT_ACCESS_HANDLE, EBADF}, {ERROR_NEGATIVE_SEEK, EINVAL},
      {ERROR_SEEK_ON_DEVICE, EACCES},      {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
      {ERROR_NOT_LOCKED, EACCES},          {ERROR_BAD_PATHNAME, ENOENT},
      {ERROR_MAX_THRDS_REACHED, EAGAIN},   {ERROR_LOCK_FAILED, EACCES},
      {ERROR_ALREADY_EXISTS, EEXIST},      {ERROR_FILENAME_EXCED_RANGE, ENOENT},
      {ERROR_NESTING_NOT_ALLOWED, EAGAIN}, {ERROR_NOT_ENOUGH_QUOTA, ENOMEM},
  };
  for (const entry& e : TABLE) {
    if (e.code == code) return e.error;
  }
  // Write protection, sharing and lock violations, and the like.
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) return EACCES;
  if (code >= ERROR_INVALID_STARTING_CODESEG && code <= ERROR_INFLOOP_IN_RELOC_CHAIN) return ENOEXEC;
  return EINVAL;
}

}  // namespace tessik
