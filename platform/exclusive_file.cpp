/*
 * Claims a file name, or tests for one, in a single system call that does not follow a symbolic
 * link.
 */
#include "platform/exclusive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* CreateNewFile(const std::string& path, bool* alreadyExists) {
  *alreadyExists = false;
  const int fd =
      open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    *alreadyExists = errno == EEXIST;
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "w");
  // fdopen takes over fd only when it succeeds, so a failure has to close it here.
  if (!stream) close(fd);
  return stream;
}

bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}
