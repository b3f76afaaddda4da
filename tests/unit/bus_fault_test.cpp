// SPDX-License-Identifier: MIT
// The program's handler of SIGBUS: a fault inside the window a run armed
// ends the work on it; any other SIGBUS goes on to what the process had
// for it before, as if the handler were not there.
#include "io/bus_fault.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/files.hpp"

namespace tessik::test {
namespace {

constexpr std::size_t PAGES = 4;

// A file of four pages, mapped shared, then cut to one page: loads and
// stores past the first page fault.
struct cut_mapping {
  temp_dir dir;
  int fd = -1;
  std::uint8_t* mapped = nullptr;
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

  cut_mapping() {
    const std::string path = dir.file("mapped");
    write_file(path, bytes(PAGES * page, 0x5A));
    fd = open(path.c_str(), O_RDWR);
    void* base = mmap(nullptr, PAGES * page, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    EXPECT_NE(base, MAP_FAILED);
    mapped = static_cast<std::uint8_t*>(base);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(page)), 0);
  }
  ~cut_mapping() {
    munmap(mapped, PAGES * page);
    close(fd);
  }
};

struct store_at {
  std::uint8_t* p;
  void operator()() noexcept { *static_cast<volatile std::uint8_t*>(p) = 1; }
};

int guarded_store(std::uint8_t* p, const void* begin, const void* end) {
  store_at work{p};
  return run_guarded([](void* w) { (*static_cast<store_at*>(w))(); }, &work, begin, end);
}

TEST(BusFault, AFaultInsideTheArmedWindowEndsTheWorkOnly) {
  cut_mapping m;
  const bus_fault_handler handler;
  ASSERT_TRUE(handler.installed());
  const std::uint8_t* end = m.mapped + PAGES * m.page;
  EXPECT_EQ(guarded_store(m.mapped, m.mapped, end), 0);  // the page that is left
  EXPECT_EQ(guarded_store(m.mapped + 2 * m.page, m.mapped, end), EIO);
  // Again, and so the handler is still there after a fault it took.
  EXPECT_EQ(guarded_store(m.mapped + 3 * m.page + 17, m.mapped, end), EIO);
  EXPECT_EQ(m.mapped[0], 1);
}

// What the process had for SIGBUS before the handler: it ends the process
// with 42 when it is given the fault itself, its own address and code,
// with 43 for a signal that was sent, and 44 otherwise.
const void* volatile expected_address = nullptr;
extern "C" void earlier_action(int, siginfo_t* info, void*) {
  if (info->si_code > 0 && info->si_addr == expected_address) _exit(42);
  _exit(info->si_code <= 0 ? 43 : 44);
}
void install_earlier_action() {
  struct sigaction earlier {};
  earlier.sa_sigaction = earlier_action;
  earlier.sa_flags = SA_SIGINFO;
  sigaction(SIGBUS, &earlier, nullptr);
}

// Outside the armed window, or with none armed, the fault is not the run's:
// the earlier action takes it, with the fault's own information.
TEST(BusFaultDeathTest, AFaultOutsideTheArmedWindowIsPassedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cut_mapping m;
  std::uint8_t* const page_two = m.mapped + 2 * m.page;
  std::uint8_t* const page_three = m.mapped + 3 * m.page;
  EXPECT_EXIT(
      {
        install_earlier_action();
        const bus_fault_handler handler;
        expected_address = page_three;
        guarded_store(page_three, m.mapped, page_two);
      },
      testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        install_earlier_action();
        const bus_fault_handler handler;
        expected_address = page_three;
        *static_cast<volatile std::uint8_t*>(page_three) = 1;
      },
      testing::ExitedWithCode(42), "");
}

// A SIGBUS that is sent, not made by a load or store, is never the run's,
// even while a window is armed.
TEST(BusFaultDeathTest, ASentSignalIsPassedOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  cut_mapping m;
  EXPECT_EXIT(
      {
        install_earlier_action();
        const bus_fault_handler handler;
        struct send {
          void operator()() noexcept { kill(getpid(), SIGBUS); }
        } work;
        run_guarded([](void* w) { (*static_cast<send*>(w))(); }, &work, m.mapped, m.mapped + PAGES * m.page);
        std::_Exit(0);
      },
      testing::ExitedWithCode(43), "");
}

TEST(BusFault, TheEarlierActionComesBack) {
  struct sigaction before {
  }, after{};
  sigaction(SIGBUS, nullptr, &before);
  { const bus_fault_handler handler; }
  sigaction(SIGBUS, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tessik::test
