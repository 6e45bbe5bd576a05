/*
 * Swaps descriptor 1 for a temporary file with dup2 and later swaps it back, savedFd_ of -1
 * marking that nothing is left to restore.
 */
#include "tests/support/stdout_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  char path[] = "/tmp/velmora-stdout-XXXXXX";
  captureFd_ = mkstemp(path);
  if (captureFd_ < 0) throw std::runtime_error("cannot create a capture file");
  unlink(path);
  savedFd_ = dup(STDOUT_FILENO);
  dup2(captureFd_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture() {
  if (savedFd_ >= 0) Finish();
}

std::string StdoutCapture::Finish() {
  // Text still buffered must reach the file before descriptor 1 is restored.
  std::fflush(stdout);
  dup2(savedFd_, STDOUT_FILENO);
  close(savedFd_);
  savedFd_ = -1;
  std::string captured;
  // Writing left the shared offset at the end.
  lseek(captureFd_, 0, SEEK_SET);
  char chunk[4096];
  ssize_t n;
  while ((n = read(captureFd_, chunk, sizeof chunk)) > 0) captured.append(chunk, n);
  close(captureFd_);
  captureFd_ = -1;
  return captured;
}
