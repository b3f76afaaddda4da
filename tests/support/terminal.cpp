// SPDX-License-Identifier: MIT
#include "support/terminal.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__linux__)
#include <pty.h>
#endif

#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include "support/files.hpp"
#include "support/process.hpp"

namespace tessik::test {

// Forks the program onto the slave side of a new pseudo-terminal, drains the master side, and
// reaps the child only afterwards. Waiting first could hang: a program that fills the terminal's
// buffer blocks until someone reads it.
terminal_run run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd, bool output_too) {
  terminal_run result;
#if defined(__linux__)
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  const std::string out_path = cwd + "/stdout.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // Opened before the chdir below, so a relative cwd means the same folder here as when the
    // parent reads the file back.
    const int out = output_too ? slave : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(slave, 2) < 0 || chdir(cwd.c_str()) != 0) {
      // _exit rather than exit, so that the forked copy of the test process runs no exit handlers
      // and flushes no inherited stdio buffers. 126 means the setup failed, 127 that execvp did.
      _exit(126);
    }
    close(master);
    reset_signals_for_exec();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent held its own copy of the slave, the read loop below would never see the
  // terminal close.
  close(slave);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.terminal.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program, the last holder of the terminal, has ended
    }
  }
  close(master);
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and gives -1.
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (!output_too) {
    const bytes out = read_file(out_path);
    result.out.assign(out.begin(), out.end());
    std::remove(out_path.c_str());
  }
#else
  (void)argv;
  (void)cwd;
  (void)output_too;
  throw std::runtime_error("no pseudo-terminal here");
#endif
  return result;
}

std::vector<std::string> screen_lines(const std::string& received) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t column = 0;
  const auto finish = [&] {
    // On a blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    line.clear();
    column = 0;
  };
  for (const char c : received) {
    if (c == '\r') {
      // Only the column moves and the text stays, so "abc\rX" ends as "Xbc".
      column = 0;
    } else if (c == '\n') {
      finish();
    } else {
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  // Runs even when nothing follows the last newline: "a\n" gives "a" and an empty line, and empty
  // input gives one empty line.
  finish();
  return lines;
}

}  // namespace tessik::test
