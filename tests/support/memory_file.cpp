// SPDX-License-Identifier: MIT
#include "support/memory_file.hpp"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace tessik {
namespace {

using entry = memory_file_system::entry;
using event_kind = memory_file_system::event_kind;

#ifdef __linux__
// While mapped, the bytes live in a file of the kernel's memory (memfd), so
// that stores through the mapping are the file's, and a cut is a real one.
void take_mapped_bytes(entry& file) {
  // With no mapping, bytes itself is the truth and there is nothing to fetch, so callers need not
  // ask first.
  if (file.mapped_fd < 0) return;
  const off_t end = ::lseek(file.mapped_fd, 0, SEEK_END);
  file.bytes.resize(static_cast<std::size_t>(std::max<off_t>(end, 0)));
  if (!file.bytes.empty()) (void)!::pread(file.mapped_fd, file.bytes.data(), file.bytes.size(), 0);
}

// The other direction: makes the memfd match bytes after bytes was changed. The length is set
// first, so a shrunken file also takes the pages past its end away from the mapping.
void give_mapped_bytes(const entry& file) {
  if (file.mapped_fd < 0) return;
  (void)!::ftruncate(file.mapped_fd, static_cast<off_t>(file.bytes.size()));
  if (!file.bytes.empty()) (void)!::pwrite(file.mapped_fd, file.bytes.data(), file.bytes.size(), 0);
}
#else
// Without Linux map gives no mapping, so bytes always holds the file and both ways have nothing to
// do.
void take_mapped_bytes(entry&) {}
void give_mapped_bytes(const entry&) {}
#endif

// Fetches the mapped bytes before on_event runs, so the hook sees the stores made so far. The
// event is in the log by then. The bytes go back to the memfd only after a hook, the one step here
// that may have changed them.
void record(entry& file, event_kind kind, std::uint64_t from, std::uint64_t to, int result) {
  take_mapped_bytes(file);
  const memory_file_system::event e{kind, from, to, result};
  file.log.push_back(e);
  if (file.on_event) {
    file.on_event(file, e);
    give_mapped_bytes(file);
  }
}

#ifdef __linux__
// One mapping of an entry's memfd. base_ is the page-aligned address from mmap and length_ counts
// the lead_ bytes before the requested offset, so bytes() starts at base_ + lead_. The entry must
// outlive it, since the destructor still writes to it.
class memory_mapping final : public mapped_range {
 public:
  memory_mapping(entry& file, std::uint8_t* base, std::size_t length, std::size_t lead, std::uint64_t offset)
      : file_(file), base_(base), length_(length), lead_(lead), offset_(offset) {}
  memory_mapping(const memory_mapping&) = delete;
  memory_mapping& operator=(const memory_mapping&) = delete;
  ~memory_mapping() override {
    // Recorded while the descriptor is open, because record copies the last stores into the
    // entry's bytes. After the close, those bytes are all that is left of them.
    record(file_, event_kind::unmap, offset_, offset_ + (length_ - lead_), 0);
    ::munmap(base_, length_);
    ::close(file_.mapped_fd);
    // Makes bytes the truth again and lets map succeed once more.
    file_.mapped_fd = -1;
  }

  std::uint8_t* bytes() override { return base_ + lead_; }

  // As the system's layer gives it: EIO (the kernel's EFAULT) for pages
  // wholly past the end of the file.
  int populate(std::size_t from, std::size_t to, bool for_writing) override {
    take_mapped_bytes(file_);
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Rounds the file's end up to a whole page: with pages of 4096, 5000 bytes end at 8192. A
    // populate up to 8192 succeeds, one up to 9000 gives EIO.
    const std::uint64_t file_pages_end = (file_.bytes.size() + page - 1) / page * page;
    int result = 0;
    // Counts from 1, so a fail_populate_number of 0 matches no call.
    if (++file_.populates == file_.fail_populate_number) {
      result = file_.populate_error;
    } else if (offset_ + to > file_pages_end && to > from) {
      result = EIO;
    }
    record(file_, for_writing ? event_kind::populate_write : event_kind::populate_read, offset_ + from, offset_ + to,
           result);
    return result;
  }

  void release(std::size_t from, std::size_t to) override {
    record(file_, event_kind::release, offset_ + from, offset_ + to, 0);
  }

  int sync(std::size_t from, std::size_t to) override {
    ++file_.syncs;
    record(file_, event_kind::sync, offset_ + from, offset_ + to, file_.fail_sync);
    return file_.fail_sync;
  }

  // The store first: one that faults reaches nothing and is not recorded.
  void store(std::size_t at, const std::uint8_t* data, std::size_t size) override {
    mapped_range::store(at, data, size);
    record(file_, event_kind::store, offset_ + at, offset_ + at + size, 0);
  }

 private:
  entry& file_;
  std::uint8_t* base_;
  std::size_t length_;
  std::size_t lead_;
  std::uint64_t offset_;  // of bytes() in the file
};
#endif

// An open handle with no state of its own: bytes, counters and injected failures live in the
// entry, so they carry over from one open to the next and are shared by handles open together.
class memory_file final : public raw_file {
 public:
  explicit memory_file(entry& file) : entry_(file) {}

  io_result read_at(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) override {
    take_mapped_bytes(entry_);
    auto& bytes = entry_.bytes;
    const int number = ++entry_.reads;
    // Returns before after_call, so the hook does not run for this failure.
    if (number == entry_.fail_read_number) return {0, EIO};
    io_result result{0, 0};
    if (offset < bytes.size()) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - offset));
      if (offset + n > entry_.fail_reads_at) {
        // Cuts the read at the failing offset: with fail_reads_at at 120, a read of 50 bytes at
        // 100 gives 20 bytes and EIO, and one at 130 gives none and EIO.
        n = offset < entry_.fail_reads_at ? static_cast<std::size_t>(entry_.fail_reads_at - offset) : 0;
        result.error = EIO;
      }
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
      result.count = n;
    }
    // Runs after the copy, so the caller holds the bytes from before the other program's change
    // and the next read sees it.
    if (entry_.after_call) {
      entry_.after_call(bytes, false, number, offset);
      give_mapped_bytes(entry_);
    }
    return result;
  }

  int write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t size) override {
    take_mapped_bytes(entry_);
    auto& bytes = entry_.bytes;
    // The counter goes up even for a write that fails. With fail_writes_at at 100, a write that
    // ends at 100 goes through, while one from 98 to 102 is refused whole.
    if (++entry_.writes == entry_.fail_write_number || offset + size > entry_.fail_writes_at) {
      record(entry_, event_kind::write, offset, offset + size, EIO);
      return EIO;
    }
    if (offset + size > bytes.size()) bytes.resize(offset + size);
    std::copy_n(data, size, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    // Must come before record, which starts by fetching the memfd's bytes and would otherwise put
    // the old content back over this write.
    give_mapped_bytes(entry_);
    if (entry_.after_call) {
      entry_.after_call(bytes, true, entry_.writes, offset);
      give_mapped_bytes(entry_);
    }
    record(entry_, event_kind::write, offset, offset + size, 0);
    return 0;
  }

  int size(std::uint64_t& size) override {
    take_mapped_bytes(entry_);
    size = entry_.bytes.size();
    // size is already set, so a hook that cuts the file at this event leaves the caller with the
    // old length.
    record(entry_, event_kind::size, size, size, 0);
    return 0;
  }

  int close() override { return entry_.fail_close ? EIO : 0; }

  lock_result try_lock(bool exclusive) override {
    // With busy_locks at 2, the first two tries are busy and the third is granted; busy tries are
    // not counted as locks.
    if (entry_.busy_locks > 0) {
      --entry_.busy_locks;
      return lock_result::busy;
    }
    ++(exclusive ? entry_.exclusive_locks : entry_.shared_locks);
    return lock_result::granted;
  }

  bool is_named_by(const char*) override { return true; }

  std::size_t window_limit() const override { return entry_.window_limit; }

  bool on_local_file_system() override { return entry_.local_file_system; }

  int sync_data() override {
    // Shares its counter and its injected error with the mapping's sync.
    ++entry_.syncs;
    record(entry_, memory_file_system::event_kind::sync, 0, entry_.bytes.size(), entry_.fail_sync);
    return entry_.fail_sync;
  }

  std::unique_ptr<mapped_range> map(std::uint64_t offset, std::size_t size, bool for_writing) override {
#ifdef __linux__
    // An entry has room for one descriptor, so a second mapping is refused while the first lives.
    if (!entry_.mappable || entry_.mapped_fd >= 0 || size == 0) return nullptr;
    const int fd = ::memfd_create("memory_file", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    entry_.mapped_fd = fd;
    // Fills the new memfd. mapped_fd has to be set before this, as the call does nothing while it
    // is negative.
    give_mapped_bytes(entry_);
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap takes only page-aligned offsets. With pages of 4096, offset 5000 maps from 4096 with a
    // lead of 904, and the length grows by that lead.
    const std::uint64_t start = offset / page * page;
    const auto lead = static_cast<std::size_t>(offset - start);
    void* base = ::mmap(nullptr, lead + size, for_writing ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd,
                        static_cast<off_t>(start));
    if (base == MAP_FAILED) {
      ::close(fd);
      entry_.mapped_fd = -1;
      return nullptr;
    }
    return std::make_unique<memory_mapping>(entry_, static_cast<std::uint8_t*>(base), lead + size, lead, offset);
#else
    (void)offset, (void)size, (void)for_writing;
    return nullptr;
#endif
  }

 private:
  entry& entry_;
};

}  // namespace

void memory_file_system::entry::cut_to(std::size_t size) {
  // Fetched first, so that stores made through the mapping survive in the part that is kept. A
  // size beyond the end changes nothing.
  take_mapped_bytes(*this);
  bytes.resize(std::min(size, bytes.size()));
  give_mapped_bytes(*this);
}

std::unique_ptr<raw_file> memory_file_system::open(const char* path, open_mode mode, failure& why) {
  const auto it = files.find(path);
  if (it == files.end()) {
    why = open_failure(mode, ENOENT);
    return nullptr;
  }
  // Counts an update refused below for a read-only entry too, but not a path that is missing.
  ++it->second.opens;
  if (mode == open_mode::update && !it->second.writable) {
    why = open_failure(mode, EACCES);
    return nullptr;
  }
  why = {};
  // The handle keeps a reference into the map. Adding other files leaves it valid; erasing this
  // one while it is open would not.
  return std::make_unique<memory_file>(it->second);
}

}  // namespace tessik
