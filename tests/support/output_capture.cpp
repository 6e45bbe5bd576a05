/*
 * Diverts a descriptor into an unlinked temporary file with dup2, then puts the old target back
 * and returns the bytes written meanwhile.
 */
#include "tests/support/output_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

DescriptorCapture::DescriptorCapture(int fd) : fd_(fd) {
  FlushStream();
  char path[] = "/tmp/velmora-capture-XXXXXX";
  captureFd_ = mkstemp(path);
  if (captureFd_ < 0) throw std::runtime_error("cannot create a capture file");
  unlink(path);
  savedFd_ = dup(fd_);
  dup2(captureFd_, fd_);
}

DescriptorCapture::~DescriptorCapture() {
  if (savedFd_ >= 0) Finish();
}

void DescriptorCapture::FlushStream() const {
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  if (fd_ == STDERR_FILENO) std::fflush(stderr);
}

std::string DescriptorCapture::Finish() {
  // Text still buffered by stdio belongs to the capture, so it must go out before the descriptor
  // is restored.
  FlushStream();
  dup2(savedFd_, fd_);
  close(savedFd_);
  savedFd_ = -1;
  std::string captured;
  // The duplicated descriptor shares this file offset, so captured writes have moved it past their
  // bytes.
  lseek(captureFd_, 0, SEEK_SET);
  char chunk[4096];
  ssize_t n;
  while ((n = read(captureFd_, chunk, sizeof chunk)) > 0) captured.append(chunk, n);
  close(captureFd_);
  captureFd_ = -1;
  return captured;
}
