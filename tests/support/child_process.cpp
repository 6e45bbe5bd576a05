/*
 * Starts a program with its stdout, and on request its stderr, on pipes, and reads, waits for and
 * signals it under time limits. ReadUntil, ReadLine and ReadAll pull stdout into pending_ through
 * ReadMore on the caller's thread, until DiscardOutput hands the pipe to a draining thread. A
 * second thread gathers stderr under stderrLock_ and wakes WaitForStderr. Wait reaps the child and
 * keeps its exit code for later calls. BoardSimulator reads its address from the child's first
 * line before discarding the rest, and sets faults over HTTP.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::vector<std::string> Environment(const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& add : added) {
      // Compares names up to and including '=', so adding "TZ=Asia/Tokyo" drops an inherited
      // "TZ=UTC" but keeps "TZDIR=/x". An added entry must contain '=': without it the compared
      // length is 0 and every inherited entry matches.
      replaced = replaced || text.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

// The pointers lead into texts, which must outlive them unchanged; execve needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  std::vector<std::string> argvTexts{program};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = Environment(options.environment);
  // Built before the fork, because allocating in the child could hang on a lock that another
  // thread held at that moment.
  const std::vector<char*> argv = Pointers(argvTexts);
  const std::vector<char*> envp = Pointers(envTexts);

  int out[2];
  int err[2] = {-1, -1};
  // Close-on-exec keeps these ends out of other programs started meanwhile; a stray write end
  // would hold off the end of file.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.captureStderr && pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec. dup2 clears
    // close-on-exec on the copies the program keeps.
    dup2(out[1], STDOUT_FILENO);
    if (err[1] >= 0) dup2(err[1], STDERR_FILENO);
    if (options.fileSizeLimitBytes >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.fileSizeLimitBytes),
                         static_cast<rlim_t>(options.fileSizeLimitBytes)};
      setrlimit(RLIMIT_FSIZE, &limit);
      // An ignored signal stays ignored across exec, so a write past the limit fails with an error
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
    }
    execve(program.c_str(), argv.data(), envp.data());
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held a write end, its own reads would never meet the end of file.
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  stdoutFd_ = out[0];
  // The destructor does not run when the constructor throws, so the read ends are closed here.
  if (pid_ < 0) {
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    stdoutFd_ = -1;
    throw std::runtime_error("cannot start " + program);
  }
  if (err[0] >= 0) {
    stderrReader_ = std::thread([this, fd = err[0]] {
      char chunk[4096];
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) {
        std::lock_guard<std::mutex> lock(stderrLock_);
        stderrText_.append(chunk, static_cast<size_t>(n));
        stderrGrew_.notify_all();
      }
      close(fd);
      std::lock_guard<std::mutex> lock(stderrLock_);
      // Wakes a waiter at once when no more text can come, rather than at its time limit.
      stderrEnded_ = true;
      stderrGrew_.notify_all();
    });
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exited_) {
    kill(pid_, SIGTERM);
    // Wait also gives -1 for a child ended by a signal; exited_ tells that from a timeout.
    if (Wait(std::chrono::seconds(5)) == -1 && !exited_) {
      kill(pid_, SIGKILL);
      Wait(std::chrono::seconds(5));
    }
  }
  // The drain thread reads stdoutFd_, so it must finish before the descriptor is closed.
  if (drain_.joinable()) drain_.join();
  if (stderrReader_.joinable()) stderrReader_.join();
  if (stdoutFd_ >= 0) close(stdoutFd_);
}

std::string ChildProcess::StderrText() {
  // After the exit, joining makes the text complete. It comes before the lock, which the reader
  // itself needs in order to finish.
  if (exited_ && stderrReader_.joinable()) stderrReader_.join();
  std::lock_guard<std::mutex> lock(stderrLock_);
  return stderrText_;
}

bool ChildProcess::WaitForStderr(const std::string& text, std::chrono::milliseconds timeout,
                                 int times) {
  const auto holds = [&] {
    int found = 0;
    // Counts from the child's start, not from this call, so waiting for a second occurrence takes
    // times = 2.
    for (size_t at = stderrText_.find(text); at != std::string::npos;
         at = stderrText_.find(text, at + 1)) {
      ++found;
    }
    return found >= times;
  };
  std::unique_lock<std::mutex> lock(stderrLock_);
  // The wait may also end because stderr closed, hence the second look.
  return stderrGrew_.wait_for(lock, timeout, [&] { return holds() || stderrEnded_; }) && holds();
}

void ChildProcess::CloseStdout() {
  if (drain_.joinable()) return;  // the drain thread owns the descriptor's reads
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

bool ChildProcess::ReadUntil(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (size_t at = pending_.find(text); at == std::string::npos; at = pending_.find(text)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadMore(left)) return false;
  }
  // What follows the text stays for the next read; on a timeout nothing is removed.
  pending_.erase(0, pending_.find(text) + text.size());
  return true;
}

// Keeps the child from blocking on a full pipe. Call it once: assigning over a running thread ends
// the process.
void ChildProcess::DiscardOutput() {
  drain_ = std::thread([fd = stdoutFd_] {
    char chunk[4096];
    while (read(fd, chunk, sizeof chunk) > 0) {
    }
  });
}

// False means timeout, end of file or error alike.
bool ChildProcess::ReadMore(std::chrono::milliseconds timeout) {
  if (stdoutFd_ < 0) return false;
  pollfd pfd{stdoutFd_, POLLIN, 0};
  if (poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char chunk[4096];
  const ssize_t n = read(stdoutFd_, chunk, sizeof chunk);
  if (n <= 0) return false;
  pending_.append(chunk, static_cast<size_t>(n));
  return true;
}

// A last line without a line feed is not returned and stays in pending_.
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

// Woken by the child's exit through a process descriptor, so that the
// benchmarks that time whole runs see the exit when it comes rather than at
// the next tick of a sleep; without one, it looks every 10 ms.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (exited_) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const int exitFd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  for (;;) {
    int status = 0;
    rusage usage{};
    // Tried before the deadline is checked, so even a zero timeout notices a child that has
    // already exited.
    if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
      exited_ = true;
      maxResidentKiB_ = usage.ru_maxrss;
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    if (exitFd >= 0) {
      pollfd exit{exitFd, POLLIN, 0};
      // The time left is cut to whole milliseconds, so 0.6 ms reads as 0; the added 1 makes poll
      // sleep rather than spin.
      poll(&exit, 1, static_cast<int>(left.count()) + 1);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (exitFd >= 0) close(exitFd);
  return exited_ ? exitCode_ : -1;
}

void ChildProcess::Signal(int signal) {
  // Once reaped, the process number may belong to another process.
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
  // If no such line comes, address_ stays empty, which callers test for a failed start.
  if (process_.ReadLine(&line, std::chrono::seconds(20)) && line.rfind(prefix, 0) == 0) {
    address_ = line.substr(prefix.size());
  }
  process_.DiscardOutput();
}

bool BoardSimulator::SetFault(const std::string& fault) const {
  httplib::Client client(address_);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto response = client.Post("/control/fault", fault, "text/plain");
  return response && response->status == 200;
}
