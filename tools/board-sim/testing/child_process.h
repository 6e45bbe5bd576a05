// Test helper: runs a program as a child process with its stdout and stderr
// on pipes. Every wait has a deadline; a child still running when the helper
// goes away is killed and reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace boardsim::testing_support {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv) {
    // Close-on-exec pipes: no later child inherits them (dup2 clears the
    // flag on the copies this child keeps).
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(err, O_CLOEXEC) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      execv(args[0], args.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid_ < 0) {
      close(out[0]);
      close(err[0]);
      return;
    }
    out_ = out[0];
    err_ = err[0];
  }

  ~ChildProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int signal) const { kill(pid_, signal); }

  // The next line of stdout (without its line feed), or nullopt when none
  // arrives within `wait` or stdout closes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (outBuffer_.find('\n') == std::string::npos) {
      if (!ReadSome(out_, outBuffer_, deadline)) return std::nullopt;
    }
    const size_t end = outBuffer_.find('\n');
    std::string line = outBuffer_.substr(0, end);
    outBuffer_.erase(0, end + 1);
    return line;
  }

  // Waits for the exit and returns the exit status (128 + signal for a
  // signal), or nullopt when the child still runs after `wait`. Collects the
  // rest of stdout and stderr meanwhile.
  std::optional<int> WaitExit(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!exited_) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
      ReadSome(out_, outBuffer_, slice);
      ReadSome(err_, errBuffer_, slice);
    }
    const auto drain = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (ReadSome(out_, outBuffer_, drain)) {
    }
    while (ReadSome(err_, errBuffer_, drain)) {
    }
    return code_;
  }

  const std::string& restOfStdout() const { return outBuffer_; }
  const std::string& stderrText() const { return errBuffer_; }

 private:
  // Appends what arrives on fd before the deadline; false on timeout or end.
  static bool ReadSome(int fd, std::string& buffer,
                       std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
  int code_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
};

}  // namespace boardsim::testing_support
