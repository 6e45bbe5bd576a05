/*
 * Replaces output files by writing a temporary neighbour and renaming it over the destination.
 * WriteFileAtomically drives the steps in a fixed order: permissions, stream, the caller's write,
 * close, rename. TemporaryFile owns the name and the descriptor throughout, so an early return or
 * an exception cleans up through its destructor. WriteJobOutput decides first whether a failed
 * load may touch the path at all.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// A temporary file beside its destination; removed when it goes out of scope
// unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path) : name_(path + ".tmp-XXXXXX") {
    // mkstemp reserves a name no other writer uses.
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  ~TemporaryFile() {
    // Once fdopen succeeds the stream owns the descriptor, so fclose releases both; closing fd_ as
    // well would be a double close.
    if (stream_) {
      std::fclose(stream_);
    } else if (fd_ >= 0) {
      close(fd_);
    }
    if (created_ && !renamed_) unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  bool created() const { return created_; }
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }

  // A stream on the descriptor already open; nullptr on failure.
  std::FILE* Stream() {
    stream_ = fdopen(fd_, "w");
    return stream_;
  }
  // Closes the stream; false when buffered bytes could not be written.
  bool Close() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    // Both members are cleared before fclose, which gives up the descriptor even when it fails, so
    // the destructor has nothing left to close.
    fd_ = -1;
    return std::fclose(stream) == 0;
  }
  bool RenameTo(const std::string& path) {
    renamed_ = std::rename(name_.c_str(), path.c_str()) == 0;
    return renamed_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool created_ = false;
  bool renamed_ = false;
};

// The permission bits for a new output at path: those of the regular file it
// replaces, else those of a plain new file.
mode_t OutputMode(const std::string& path) {
  struct stat existing;
  if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    // The mask drops the file type bits and keeps rwx, setuid, setgid and sticky.
    return existing.st_mode & 07777;
  }
  // With a umask of 022 this gives 0644.
  return 0666 & ~CurrentUmask();
}

std::string Failure(const std::string& what, const std::string& path, int errorNumber) {
  return what + " " + path + ": " + std::strerror(errorNumber);
}

}  // namespace

mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    char* end = nullptr;
    // Base 8, as the kernel prints the mask in octal: "0022" after the tab becomes 18, which is
    // 022.
    const long mask = std::strtol(line.c_str() + 6, &end, 8);
    if (end != line.c_str() + 6 && mask >= 0 && mask <= 0777) return static_cast<mode_t>(mask);
  }
  return 022;
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string* error) {
  const mode_t mode = OutputMode(path);
  TemporaryFile temporary(path);
  if (!temporary.created()) {
    *error = Failure("cannot write", path, errno);
    return false;
  }
  // mkostemp creates the file with mode 0600. fchmod ignores the umask, which is why OutputMode
  // has already taken it off.
  if (fchmod(temporary.fd(), mode) != 0) {
    *error = Failure("cannot set the permissions of", temporary.name(), errno);
    return false;
  }
  std::FILE* out = temporary.Stream();
  if (!out) {
    *error = Failure("cannot write", temporary.name(), errno);
    return false;
  }
  // Cleared so that an errno left by an earlier call is not reported as the cause of a failed
  // write.
  errno = 0;
  const bool written = write(out);
  // Saved before Close, whose fclose may overwrite errno.
  const int writeErrno = errno;
  const bool closed = temporary.Close();
  if (!written || !closed) {
    // A failed write that set ENOSPC reports ENOSPC, even if closing fails too. If only the close
    // failed, errno comes from fclose. If nothing set errno, EIO stands in, so the message never
    // reads "Success".
    const int cause = !written && writeErrno != 0 ? writeErrno : errno;
    *error = Failure("cannot write", temporary.name(), cause != 0 ? cause : EIO);
    return false;
  }
  // Renamed only after a successful close, when the buffered bytes have left the stream; the
  // shared directory lets rename swap the file in one step.
  if (!temporary.RenameTo(path)) {
    *error = Failure("cannot replace", path, errno);
    return false;
  }
  return true;
}

bool WriteRanklistFile(const TallyResult& result, const CounterOptions& options,
                       const std::string& path, std::string* error) {
  return WriteFileAtomically(
      path, [&](std::FILE* out) { return result.WriteHtml(out, options); }, error);
}

OutputResult WriteJobOutput(const std::string& path, const JobOutcome& outcome,
                            const std::function<bool(std::FILE*)>& write, std::string* error) {
  if (!outcome.loadSucceeded && !outcome.cacheHoldsGoodLoad && access(path.c_str(), F_OK) == 0) {
    return OutputResult::kKeptOld;
  }
  return WriteFileAtomically(path, write, error) ? OutputResult::kWritten : OutputResult::kFailed;
}
