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

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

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

// An earlier action that lets the process go on: it counts what it is
// given, and where a fault made it, puts a page of zeros where the cut
// page was, so that the load or store is done again and goes through.
std::atomic<int> sent_to_earlier{0};
std::atomic<int> faults_to_earlier{0};
const void* volatile earlier_fault_address = nullptr;
extern "C" void going_on_action(int, siginfo_t* info, void*) {
  if (info->si_code <= 0) {
    ++sent_to_earlier;
    return;
  }
  ++faults_to_earlier;
  earlier_fault_address = info->si_addr;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  void* const at = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page - 1));
  mmap(at, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

// While one thread's window is armed, another thread takes a SIGBUS that
// is not the run's, sent or made by a fault: the earlier action has it,
// and the first thread's fault inside its window is still the run's.
TEST(BusFault, ASignalPassedOnLeavesOtherThreadsGuarded) {
  enum class other_signal { sent, fault };
  for (const other_signal kind : {other_signal::sent, other_signal::fault}) {
    SCOPED_TRACE(kind == other_signal::sent ? "sent" : "fault");
    cut_mapping m;
    std::uint8_t* const in_window = m.mapped + 2 * m.page;
    std::uint8_t* const outside = m.mapped + 3 * m.page;
    sent_to_earlier = 0;
    faults_to_earlier = 0;
    earlier_fault_address = nullptr;
    struct sigaction going_on {
    }, before{};
    going_on.sa_sigaction = going_on_action;
    going_on.sa_flags = SA_SIGINFO;
    sigemptyset(&going_on.sa_mask);
    ASSERT_EQ(sigaction(SIGBUS, &going_on, &before), 0);
    {
      const bus_fault_handler handler;
      ASSERT_TRUE(handler.installed());
      // 1: the window is armed; 2: the other thread's signal was taken.
      std::atomic<int> stage{0};
      struct load_after_the_other {
        std::uint8_t* p;
        std::atomic<int>& stage;
        void operator()() noexcept {
          stage = 1;
          while (stage != 2) std::this_thread::yield();
          (void)*static_cast<volatile std::uint8_t*>(p);
        }
      } work{in_window, stage};
      int error = -1;
      std::thread run([&] {
        error = run_guarded([](void* w) { (*static_cast<load_after_the_other*>(w))(); }, &work, m.mapped, outside);
      });
      std::thread other([&] {
        while (stage != 1) std::this_thread::yield();
        if (kind == other_signal::sent) {
          pthread_kill(pthread_self(), SIGBUS);
        } else {
          *static_cast<volatile std::uint8_t*>(outside) = 1;
        }
        stage = 2;
      });
      other.join();
      run.join();
      EXPECT_EQ(error, EIO);
      EXPECT_EQ(sent_to_earlier, kind == other_signal::sent ? 1 : 0);
      EXPECT_EQ(faults_to_earlier, kind == other_signal::fault ? 1 : 0);
      EXPECT_EQ(earlier_fault_address, kind == other_signal::fault ? outside : nullptr);
    }
    sigaction(SIGBUS, &before, nullptr);
  }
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
