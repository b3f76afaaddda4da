// SPDX-License-Identifier: MIT
// The harness that starts the programs under test: what the tests' own
// process ignores or blocks does not reach the program it starts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/process.hpp"

namespace tessik::test {
namespace {

// Ignores SIGINT and blocks SIGUSR1 in this thread, as a test run from a
// background job or under nohup would have them, and puts both back.
class signals_as_a_background_job {
 public:
  signals_as_a_background_job() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &earlier_interrupt_);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &blocked, &earlier_mask_);
  }
  signals_as_a_background_job(const signals_as_a_background_job&) = delete;
  signals_as_a_background_job& operator=(const signals_as_a_background_job&) = delete;
  ~signals_as_a_background_job() {
    pthread_sigmask(SIG_SETMASK, &earlier_mask_, nullptr);
    sigaction(SIGINT, &earlier_interrupt_, nullptr);
  }

 private:
  struct sigaction earlier_interrupt_ {};
  sigset_t earlier_mask_{};
};

TEST(Harness, AnIgnoredOrBlockedSignalDoesNotReachTheChild) {
  const signals_as_a_background_job parent;
  for (const std::string signal : {"INT", "USR1"}) {
    SCOPED_TRACE(signal);
    // The shell that signals itself ends by the signal, and says nothing.
    const process_result r = run_process({"sh", "-c", "kill -s " + signal + " $$; echo survived"});
    EXPECT_EQ(r.signal, signal == "INT" ? SIGINT : SIGUSR1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace tessik::test
