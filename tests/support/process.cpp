// SPDX-License-Identifier: MIT
#include "support/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tessik::test {
namespace {

// Runs a child process with its output sent to two temporary files, which the parent can reread
// from the start at any moment and which, unlike pipes, never fill up and block the child. The
// constructor forks and execs; the waiting methods then poll or block on the pid. Once the child
// has been waited for, reaped_ is set and wait_status_ holds its end, so later calls and the
// destructor leave the pid alone.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string temp_file(const char* kind) {
  // mkstemp overwrites the X's in place, so pattern ends up as the name of the file it created.
  std::string pattern = std::string("/tmp/tessik-") + kind + "-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  close(fd);
  return pattern;
}

}  // namespace

running_process::running_process(const std::vector<std::string>& argv, const process_options& options)
    : out_path_(temp_file("out")), err_path_(temp_file("err")) {
  std::vector<char*> args;
  // The pointers borrow argv's strings, which outlive the exec; execvp needs the closing null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in_fd = open("/dev/null", O_RDONLY);
    const int out_fd = open(out_path_.c_str(), O_WRONLY);
    const int err_fd = open(err_path_.c_str(), O_WRONLY);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 ||
        chdir(options.cwd.c_str()) != 0) {
      // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
      // run and flush a second time.
      _exit(126);
    }
    if (options.close_stdout) close(1);
    // putenv keeps the pointer itself; the child's copy of options lasts until exec. A PATH set
    // here also steers execvp's search.
    for (const auto& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    reset_signals_for_exec();
    execvp(args[0], args.data());
    _exit(127);
  }
}

running_process::~running_process() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &wait_status_, 0) < 0) {
    }
  }
  std::remove(out_path_.c_str());
  std::remove(err_path_.c_str());
}

bool running_process::ended_within(std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (!reaped_) {
    const pid_t done = waitpid(pid_, &wait_status_, WNOHANG);
    if (done == pid_) {
      reaped_ = true;
      break;
    }
    // Checked after the poll, so even a zero time looks once.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool running_process::says_within(const std::string& text, std::chrono::milliseconds time) {
  const auto until = std::chrono::steady_clock::now() + time;
  while (slurp(err_path_).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

process_result running_process::wait(std::chrono::seconds time) {
  process_result result;
  if (!ended_within(time)) {
    // Until it is reaped, an ended child keeps its pid, so this cannot hit another process.
    kill(pid_, SIGKILL);
    while (waitpid(pid_, &wait_status_, 0) < 0) {
    }
    reaped_ = true;
    result.timed_out = true;
  }
  result.out = slurp(out_path_);
  result.err = slurp(err_path_);
  // After a kill by SIGKILL, status is -1 and signal 9.
  result.status = WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
  result.signal = WIFSIGNALED(wait_status_) ? WTERMSIG(wait_status_) : 0;
  return result;
}

process_result run_process(const std::vector<std::string>& argv, const std::string& cwd) {
  process_options options;
  options.cwd = cwd;
  return running_process(argv, options).wait();
}

void reset_signals_for_exec() {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  // SIGKILL, SIGSTOP and the C library's own signals refuse, harmlessly.
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  // Unblocked last, so that no signal reaches a handler inherited from the parent.
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool program_exists(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace tessik::test
