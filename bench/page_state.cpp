// SPDX-License-Identifier: MIT
// The state of a file in the page cache: how much of it is there, and in
// folios of what sizes, from /proc/self/pagemap and /proc/kpageflags (which
// need root; without it, only how much is there). Only pages already in the
// cache are looked at, through a mapping, so the look reads nothing from
// the disk and leaves the folios as they were.
//   page_state FILE...        prints "resident P% folios 4K:N% 64K:N% ..."
//                             (the share of the cached bytes in each size),
//                             of all the files together
//   page_state evict FILE...  writes the files back and drops their pages
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr std::uint64_t PRESENT = 1ull << 63;
constexpr std::uint64_t PFN_MASK = (1ull << 55) - 1;
constexpr std::uint64_t COMPOUND_HEAD = 1ull << 15;
constexpr std::uint64_t COMPOUND_TAIL = 1ull << 16;

int evict(const char* name) {
  const int fd = open(name, O_RDWR);
  if (fd < 0) return 1;
  if (fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) return 1;
  return close(fd) != 0;
}

struct tally {
  std::size_t pages = 0, resident = 0, unseen = 0;
  std::map<std::size_t, std::size_t> bytes_by_size;
  bool folios_known = true;
};

// Adds the file's pages to t; false where it cannot be looked at.
bool look_at(const char* name, int map_fd, int flags_fd, tally& t) {
  const int fd = open(name, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t pages = (size + page - 1) / page;
  auto* base = static_cast<unsigned char*>(mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0));
  if (base == MAP_FAILED) return false;
  std::vector<unsigned char> in_cache(pages);
  if (mincore(base, size, in_cache.data()) != 0) return false;
  t.pages += pages;
  for (std::size_t i = 0; i < pages; ++i) {
    if (!(in_cache[i] & 1)) continue;
    ++t.resident;
    (void)*static_cast<volatile unsigned char*>(base + i * page);  // maps it; a cached page needs no read
  }
  std::vector<std::uint64_t> entries(pages);
  const auto at = reinterpret_cast<std::uintptr_t>(base) / page * sizeof(std::uint64_t);
  if (map_fd < 0 || flags_fd < 0 ||
      pread(map_fd, entries.data(), pages * sizeof(std::uint64_t), static_cast<off_t>(at)) !=
          static_cast<ssize_t>(pages * sizeof(std::uint64_t))) {
    t.folios_known = false;
  } else {
    // Each folio from its first page on: a head and the tails after it, or
    // a page alone.
    for (std::size_t i = 0; i < pages;) {
      const std::uint64_t pfn = entries[i] & PFN_MASK;
      std::uint64_t flags = 0;
      if (!(entries[i] & PRESENT) || pfn == 0 ||
          pread(flags_fd, &flags, sizeof flags, static_cast<off_t>(pfn * sizeof flags)) != sizeof flags) {
        t.unseen += (in_cache[i] & 1) ? 1 : 0;
        ++i;
        continue;
      }
      std::size_t n = 1;
      if (flags & (COMPOUND_HEAD | COMPOUND_TAIL)) {
        while (i + n < pages && (entries[i + n] & PRESENT) && (entries[i + n] & PFN_MASK) == pfn + n) {
          std::uint64_t next = 0;
          if (pread(flags_fd, &next, sizeof next, static_cast<off_t>((pfn + n) * sizeof next)) != sizeof next ||
              !(next & COMPOUND_TAIL)) {
            break;
          }
          ++n;
        }
      }
      t.bytes_by_size[n * page] += n * page;
      i += n;
    }
  }
  return munmap(base, size) == 0 && close(fd) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "evict") == 0) {
    for (int i = 2; i < argc; ++i) {
      if (evict(argv[i]) != 0) return 1;
    }
    return 0;
  }
  if (argc < 2) return 2;
  const int map_fd = open("/proc/self/pagemap", O_RDONLY);
  const int flags_fd = open("/proc/kpageflags", O_RDONLY);
  tally t;
  for (int i = 1; i < argc; ++i) {
    if (!look_at(argv[i], map_fd, flags_fd, t)) return 1;
  }
  std::printf("resident %.1f%%", 100.0 * static_cast<double>(t.resident) / static_cast<double>(t.pages));
  if (!t.folios_known) {
    std::printf(" folios unknown (needs root)\n");
    return 0;
  }
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::printf(" folios");
  for (const auto& [folio, bytes] : t.bytes_by_size) {
    const double share = 100.0 * static_cast<double>(bytes) / static_cast<double>(t.resident * page);
    if (share < 0.5) continue;
    if (folio >= 1024 * 1024) {
      std::printf(" %zuM:%.0f%%", folio / (1024 * 1024), share);
    } else {
      std::printf(" %zuK:%.0f%%", folio / 1024, share);
    }
  }
  if (t.unseen != 0) std::printf(" unmapped:%zu", t.unseen);
  std::printf("\n");
  return 0;
}
