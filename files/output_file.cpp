#include "files/output_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

namespace {

// The descriptors' links of /proc, through which an unnamed file is given a
// name; without them every temporary file is named from the start.
bool ProcessDescriptorsVisible() {
  return access("/proc/self/fd", X_OK) == 0;
}

// A temporary file beside its destination, unnamed (O_TMPFILE) until it is
// whole where the file system allows it; removed when it goes out of scope
// unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path)
      : name_(TemporaryFileTemplate(path.substr(0, path.rfind('/') + 1))) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (ProcessDescriptorsVisible()) {
      fd_ = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    }
    if (fd_ < 0) {
      // No O_TMPFILE here (or no /proc): mkstemp reserves a name no other
      // writer uses, and the file carries it while it is written.
      fd_ = mkostemp(name_.data(), O_CLOEXEC);
      named_ = fd_ >= 0;
    }
  }
  ~TemporaryFile() {
    if (stream_) {
      std::fclose(stream_);
    } else if (fd_ >= 0) {
      close(fd_);
    }
    if (named_ && !renamed_) unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // A stream on the descriptor already open; nullptr on failure.
  std::FILE* Stream() {
    stream_ = fdopen(fd_, "w");
    return stream_;
  }
  // Writes out the stream's buffer, gives an unnamed file its name and closes
  // it; false, with errno set, when any of that failed.
  bool Finish() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    bool finished = std::fflush(stream) == 0 && !std::ferror(stream) && (named_ || GiveName());
    const int cause = errno;
    finished = std::fclose(stream) == 0 && finished;
    fd_ = -1;
    if (!finished && cause != 0) errno = cause;
    return finished;
  }
  bool RenameTo(const std::string& path) {
    renamed_ = std::rename(name_.c_str(), path.c_str()) == 0;
    return renamed_;
  }

 private:
  // Links the unnamed file into its folder under a fresh temporary name.
  bool GiveName() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
      RandomizeTemporaryName(&name_);
      if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        named_ = true;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }

  std::string name_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool named_ = false;
  bool renamed_ = false;
};

std::string Failure(const std::string& what, const std::string& path, int errorNumber) {
  return what + " " + path + ": " + std::strerror(errorNumber);
}

// Writes a temporary file beside path with the given permission bits, then
// renames it over path.
bool ReplaceAtomically(const std::string& path, mode_t mode,
                       const std::function<bool(std::FILE*)>& write, std::string* error) {
  TemporaryFile temporary(path);
  if (!temporary.created()) {
    *error = Failure("cannot write", path, errno);
    return false;
  }
  if (fchmod(temporary.fd(), mode) != 0) {
    *error = Failure("cannot set the permissions of", path, errno);
    return false;
  }
  std::FILE* out = temporary.Stream();
  if (!out) {
    *error = Failure("cannot write", path, errno);
    return false;
  }
  errno = 0;
  const bool written = write(out);
  const int writeErrno = errno;
  errno = 0;
  const bool finished = temporary.Finish();
  if (!written || !finished) {
    const int cause = !written && writeErrno != 0 ? writeErrno : errno;
    *error = Failure("cannot write", path, cause != 0 ? cause : EIO);
    return false;
  }
  if (!temporary.RenameTo(path)) {
    *error = Failure("cannot replace", path, errno);
    return false;
  }
  return true;
}

// Writes into the file that stands at path (a device, a FIFO) without
// replacing or truncating it.
bool WriteInPlace(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string* error) {
  // Non-blocking only while opening: a FIFO with no reader fails with ENXIO
  // instead of waiting for one.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) {
      *error = "cannot write " + path + ": no process has this FIFO open for reading";
    } else {
      *error = Failure("cannot write", path, errno);
    }
    return false;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* out = nullptr;
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(out = fdopen(fd, "w"))) {
    *error = Failure("cannot write", path, errno);
    close(fd);
    return false;
  }
  errno = 0;
  bool written = false;
  try {
    written = write(out);
  } catch (...) {
    std::fclose(out);
    throw;
  }
  const int writeErrno = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) {
    const int cause = !written && writeErrno != 0 ? writeErrno : errno;
    *error = Failure("cannot write", path, cause != 0 ? cause : EIO);
    return false;
  }
  return true;
}

}  // namespace

mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    const long mask = std::strtol(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6 && mask >= 0 && mask <= 0777) return static_cast<mode_t>(mask);
  }
  return 022;
}

namespace {

// The path the link at path leads to, made relative to path's folder as the
// kernel reads it; nullopt when path is no link (or cannot be read as one).
std::optional<std::string> NextLinkHop(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return std::nullopt;
  char target[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof target) return std::nullopt;
  std::string next(target, static_cast<size_t>(length));
  if (next[0] != '/') {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
  }
  return next;
}

// As many links as the kernel follows; a longer chain fails to open later.
constexpr int kMostLinkHops = 40;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string UserNamed(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  passwd entry;
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
    text += std::string(" (") + found->pw_name + ")";
  }
  return text;
}

}  // namespace

std::string FinalLinkTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    std::optional<std::string> next = NextLinkHop(current);
    if (!next) return current;
    current = std::move(*next);
  }
  return current;
}

std::string ForeignLinkIn(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMostLinkHops; ++hop) {
    struct stat link;
    if (lstat(current.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return "";
    struct stat folder;
    if (link.st_uid != geteuid() &&
        (stat(FolderOf(current).c_str(), &folder) != 0 || folder.st_uid != link.st_uid)) {
      return (current == path ? std::string("it is a symbolic link")
                              : "it leads through the symbolic link " + current) +
             " owned by " + UserNamed(link.st_uid) +
             ", neither the user running this program nor the owner of its folder; remove the " +
             "link or give another path";
    }
    std::optional<std::string> next = NextLinkHop(current);
    if (!next) return "";
    current = std::move(*next);
  }
  return "";
}

bool WriteOutputFile(const std::string& path, const std::function<bool(std::FILE*)>& write,
                     std::string* error) {
  if (const std::string foreign = ForeignLinkIn(path); !foreign.empty()) {
    *error = "cannot write " + path + ": " + foreign;
    return false;
  }
  struct stat target;
  if (stat(path.c_str(), &target) != 0) {
    if (errno != ENOENT) {
      *error = Failure("cannot write", path, errno);
      return false;
    }
    // Nothing there yet, or a link to a file not yet made: made where the
    // links end, so a link stays a link.
    return ReplaceAtomically(FinalLinkTarget(path), 0666 & ~CurrentUmask(), write, error);
  }
  if (S_ISDIR(target.st_mode)) {
    *error = Failure("cannot write", path, EISDIR);
    return false;
  }
  if (!S_ISREG(target.st_mode)) return WriteInPlace(path, write, error);
  // The file a link leads to is replaced, not the link. realpath also
  // resolves the links the kernel makes (/proc/self/fd/N), which
  // FinalLinkTarget cannot read as paths.
  std::string replaced = path;
  struct stat link;
  if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char* real = realpath(path.c_str(), nullptr);
    if (!real) {
      *error = Failure("cannot write", path, errno);
      return false;
    }
    replaced = real;
    std::free(real);
  }
  return ReplaceAtomically(replaced, target.st_mode & 07777, write, error);
}

bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error) {
  return WriteOutputFile(
      path, [&](std::FILE* out) { return result.WriteHtml(out, options); }, error);
}

OutputResult WriteJobOutput(const std::string& path, const JobOutcome& outcome,
                            const std::function<bool(std::FILE*)>& write, std::string* error) {
  if (!outcome.loadSucceeded && !outcome.cacheHoldsGoodLoad && access(path.c_str(), F_OK) == 0) {
    return OutputResult::kKeptOld;
  }
  return WriteOutputFile(path, write, error) ? OutputResult::kWritten : OutputResult::kFailed;
}
