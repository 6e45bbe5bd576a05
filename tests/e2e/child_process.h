// A program started for one test, with its stdout read through a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
 public:
  // Starts program with args (argv[0] is the program). stderr stays the test's.
  ChildProcess(const std::string& program, const std::vector<std::string>& args);
  // Stops the program (SIGTERM, then SIGKILL after five seconds) if it runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads one line of the program's stdout, waiting at most timeout; false on
  // time-out or end of output.
  bool ReadLine(std::string* line, std::chrono::milliseconds timeout);
  // Reads stdout to its end (bounded by timeout) and returns what came.
  std::string ReadAll(std::chrono::milliseconds timeout);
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

 private:
  ChildProcess process_;
  std::string address_;
};
