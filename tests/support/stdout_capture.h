// Captures everything written to file descriptor 1 between construction and
// Finish(), byte for byte (printf to an unbuffered stdout included).
#pragma once

#include <string>

class StdoutCapture {
 public:
  // Flushes stdout and redirects descriptor 1 into a temporary file.
  StdoutCapture();
  // Restores descriptor 1 if Finish() was not called.
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // Restores descriptor 1 and returns the captured bytes. Call at most once.
  std::string Finish();

 private:
  int savedFd_ = -1;
  int captureFd_ = -1;
};
