// A program started for one test, with its stdout read through a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How a child is started, beyond its arguments.
struct ChildOptions {
  // Collect stderr (read with StderrText); otherwise it stays the test's.
  bool captureStderr = false;
  // "NAME=VALUE" entries added to the test's environment.
  std::vector<std::string> environment;
  // RLIMIT_FSIZE of the child in bytes (SIGXFSZ then ignored); below 0: none.
  long fileSizeLimitBytes = -1;

  static ChildOptions CapturingStderr() {
    ChildOptions options;
    options.captureStderr = true;
    return options;
  }
};

// The child's descriptors are close-on-exec in the test process, so no later
// child inherits them.
class ChildProcess {
 public:
  // Starts program with args (argv[0] is the program). Throws
  // std::runtime_error when it cannot be started.
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const ChildOptions& options = {});
  // Stops the program (SIGTERM, then SIGKILL after five seconds) if it runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads one line of the program's stdout, waiting at most timeout; false on
  // time-out or end of output.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
  // Reads stdout to its end (bounded by timeout) and returns what came.
  std::string ReadAll(std::chrono::milliseconds timeout);
  // Reads stdout until text has arrived and consumes it with everything
  // before it (true), bounded by timeout.
  bool ReadUntil(const std::string& text, std::chrono::milliseconds timeout);
  // Closes the test's end of the stdout pipe, as "| head" does when done.
  void CloseStdout();
  // The child's stderr: all of it once Wait has seen the child exit, what came
  // so far before. Empty unless captureStderr was set.
  std::string StderrText();
  // Waits until stderr holds text (counted occurrences from its start: true
  // once it holds at least `times` of them), bounded by timeout.
  bool WaitForStderr(const std::string& text, std::chrono::milliseconds timeout, int times = 1);
  // Waits at most timeout for the program to end; returns its exit code, or -1
  // when it is still running or ended by a signal.
  int Wait(std::chrono::milliseconds timeout);
  // Peak resident memory of the ended program in KiB (0 before it ended).
  long maxResidentKiB() const { return maxResidentKiB_; }
  // Sends a signal to the program.
  void Signal(int signal);
  // From now on reads and drops the program's stdout on a thread of its own,
  // so that a talkative program never blocks on a full pipe.
  void DiscardOutput();

 private:
  bool ReadMore(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;
  std::thread drain_;
  std::thread stderrReader_;
  std::mutex stderrLock_;
  std::condition_variable stderrGrew_;
  std::string stderrText_;    // guarded by stderrLock_
  bool stderrEnded_ = false;  // guarded by stderrLock_
  bool exited_ = false;
  int exitCode_ = -1;
  long maxResidentKiB_ = 0;
};

// Starts velmora-board-sim with args plus "--port 0" and waits for its address.
class BoardSimulator {
 public:
  explicit BoardSimulator(const std::vector<std::string>& args);
  // "http://127.0.0.1:PORT"; empty when the simulator did not start.
  const std::string& address() const { return address_; }
  ChildProcess& process() { return process_; }
  // Sets the simulator's fault as its /control/fault takes it ("none" clears
  // it); true when the simulator took it.
  bool SetFault(const std::string& fault) const;

 private:
  ChildProcess process_;
  std::string address_;
};
