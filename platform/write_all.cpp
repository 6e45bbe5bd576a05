/*
 * Loops over write because a single call may take only part of the bytes it is given.
 */
#include "platform/write_all.h"

#include <unistd.h>

#include <cerrno>

void WriteAll(int fd, std::string_view bytes) {
  const char* next = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    next += n;
    left -= size_t(n);
  }
}
