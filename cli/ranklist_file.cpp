#include "cli/ranklist_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error) {
  // mkstemp reserves a name no other writer uses; WriteHtml then opens it anew.
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // A ranklist is for reading by others too: the permissions a plain new file
  // would get, not mkstemp's owner-only ones.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  if (!result.WriteHtml(temporary, options)) {
    *error = "cannot write " + temporary;
    unlink(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}
