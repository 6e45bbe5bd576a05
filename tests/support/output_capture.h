// Captures everything written to one file descriptor between construction and
// Finish(), byte for byte (printf to an unbuffered stdout included). The
// stream's stdio buffer is flushed at both ends, so buffered text lands on the
// side it was written on.
#pragma once

#include <unistd.h>

#include <string>

class DescriptorCapture {
 public:
  // Flushes the stream of fd (stdout or stderr) and redirects fd into a
  // temporary file. Throws std::runtime_error when it cannot.
  explicit DescriptorCapture(int fd);
  // Restores fd if Finish() was not called.
  ~DescriptorCapture();
  DescriptorCapture(const DescriptorCapture&) = delete;
  DescriptorCapture& operator=(const DescriptorCapture&) = delete;

  // Restores fd and returns the captured bytes. Call at most once.
  std::string Finish();

 private:
  void FlushStream() const;

  int fd_;
  int savedFd_ = -1;
  int captureFd_ = -1;
};

class StdoutCapture : public DescriptorCapture {
 public:
  StdoutCapture() : DescriptorCapture(STDOUT_FILENO) {}
};

class StderrCapture : public DescriptorCapture {
 public:
  StderrCapture() : DescriptorCapture(STDERR_FILENO) {}
};
