/*
 * Starts a program with posix_spawn, its stdout tied to a pipe, and lets a test read that pipe
 * against deadlines, signal the program and collect its exit status. Bytes move from the pipe
 * through ReadMore into pending_, from which ReadLine and ReadAll take them. Wait reaps the child
 * and sets exited_, which Signal and the destructor check before they send a signal.
 * BoardSimulator reads one line this way to learn the address, then leaves the pipe to the
 * draining thread.
 */
#include "tests/e2e/child_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must go, or the pipe would never report its end and ReadAll
  // would run to its time limit.
  close(fds[1]);
  stdoutFd_ = fds[0];
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGTERM);
    // Wait gives -1 both on time-out and after death by SIGTERM; exited_ tells the two apart, so
    // SIGKILL goes only to a child not yet reaped.
    if (Wait(std::chrono::seconds(5)) == -1 && !exited_) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
  // The thread still reads stdoutFd_, so it is joined before the descriptor is closed.
  if (drain_.joinable()) drain_.join();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

void ChildProcess::DiscardOutput() {
  drain_ = std::thread([fd = stdoutFd_] {
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
  });
}

bool ChildProcess::ReadMore(std::chrono::milliseconds timeout) {
  pollfd pfd{stdoutFd_, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
  if (n <= 0) return false;
  pending_.append(chunk, static_cast<size_t>(n));
  return true;
}

// With "ab", a newline and "cd" buffered, this yields "ab" and keeps "cd" for the next call; a
// last line without a newline stays in pending_.
bool ChildProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      *line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadMore(left)) return false;
  }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadMore(left)) break;
  }
  std::string all;
  all.swap(pending_);
  return all;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // A child can be reaped once, so later calls answer from the stored code.
  if (exited_) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    rusage usage{};
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      exited_ = true;
      maxResidentKiB_ = usage.ru_maxrss;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode_;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ChildProcess::Signal(int signal) {
  // Once reaped, the pid may belong to another process.
  if (pid_ > 0 && !exited_) kill(pid_, signal);
}

namespace {

std::vector<std::string> WithFreePort(std::vector<std::string> args) {
  args.push_back("--port");
  args.push_back("0");
  return args;
}

}  // namespace

BoardSimulator::BoardSimulator(const std::vector<std::string>& args)
    : process_(VELMORA_BOARD_SIM, WithFreePort(args)) {
  std::string line;
  const std::string prefix = "listening on ";
  if (process_.ReadLine(&line, std::chrono::seconds(20)) && line.rfind(prefix, 0) == 0) {
    address_ = line.substr(prefix.size());
  }
  process_.DiscardOutput();
}
