/*
 * Makes names that carry the writer's process id and later uses that id to decide which files may
 * be removed. TemporaryFileTemplate and RandomizeTemporaryName build a name, and
 * WriterOfTemporaryFile takes it apart again, so the layout must stay the same in all three. The
 * sweeps walk folders and pass each entry to RemoveIfLeftover, which deletes nothing until name,
 * process, file type and owner have all been checked.
 */
#include "files/temporary_files.h"

#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <filesystem>

#include "files/output_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRandomCharacters = 6;
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsAlphanumeric(char c) {
  return kAlphabet.find(c) != std::string_view::npos;
}

bool ProcessIsGone(pid_t pid) {
  // Signal 0 delivers nothing and just tests for the process. EPERM means it exists under another
  // user, so ESRCH alone counts as gone. A process id taken over by a new process also counts as
  // alive, and the file stays.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Removes the file at path when it is a leftover: ours, regular, and its
// writer gone.
bool RemoveIfLeftover(const fs::path& path) {
  const std::optional<pid_t> writer = WriterOfTemporaryFile(path.filename().string());
  if (!writer || !ProcessIsGone(*writer)) return false;
  struct stat status;
  // lstat does not follow links, so a link with a matching name is seen as a link and kept.
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    return false;
  }
  return unlink(path.c_str()) == 0;
}

}  // namespace

std::string TemporaryFileTemplate(const std::string& folder) {
  std::string name = folder;
  // An empty folder gets no slash, which would turn the working directory into the root.
  if (!name.empty() && name.back() != '/') name += '/';
  return name + std::string(kTemporaryFilePrefix) + std::to_string(getpid()) + "-" +
         std::string(kRandomCharacters, 'X');
}

void RandomizeTemporaryName(std::string* name) {
  unsigned char bytes[kRandomCharacters];
  // GRND_NONBLOCK makes the call fail instead of waiting when the kernel has no randomness ready
  // yet.
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Without the kernel's randomness the clock serves: a clash only costs
    // the caller another try.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) * 2654435761u;
    for (size_t i = 0; i < sizeof bytes; ++i) {
      bytes[i] = static_cast<unsigned char>(seed >> (i * 6));
    }
  }
  // Overwrites in place, so name must have at least six characters; everything before them is
  // kept.
  for (size_t i = 0; i < kRandomCharacters; ++i) {
    (*name)[name->size() - kRandomCharacters + i] = kAlphabet[bytes[i] % kAlphabet.size()];
  }
}

std::optional<pid_t> WriterOfTemporaryFile(std::string_view fileName) {
  if (fileName.substr(0, kTemporaryFilePrefix.size()) != kTemporaryFilePrefix) return std::nullopt;
  std::string_view rest = fileName.substr(kTemporaryFilePrefix.size());
  const size_t dash = rest.find('-');
  // For ".velmora-count-1234-aZ09bY" the rest is "1234-aZ09bY": the dash is at 4 and the size is 4
  // + 1 + 6 = 11.
  if (dash == 0 || dash == std::string_view::npos || rest.size() != dash + 1 + kRandomCharacters) {
    return std::nullopt;
  }
  for (char c : rest.substr(dash + 1)) {
    if (!IsAlphanumeric(c)) return std::nullopt;
  }
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
  // from_chars stops at the first non-digit, so "12x4" parses as 12 but ends before the dash and
  // is rejected. Zero is rejected because kill would take it as a process group.
  if (error != std::errc() || end != rest.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

size_t RemoveLeftoverTemporaryFiles(const std::string& folder, bool recursive) {
  // The parent path of a bare file name is empty and stands for the working directory.
  const fs::path root = folder.empty() ? fs::path(".") : fs::path(folder);
  size_t removed = 0;
  std::error_code error;
  if (recursive) {
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
      if (RemoveIfLeftover(it->path())) ++removed;
    }
  } else {
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
      if (RemoveIfLeftover(it->path())) ++removed;
    }
  }
  return removed;
}

void RemoveLeftoverTemporaryFilesOf(const std::vector<OutputTarget>& targets) {
  for (const OutputTarget& target : targets) {
    if (target.path == "-") continue;
    switch (target.kind) {
      case OutputTarget::Kind::kFile:
        RemoveLeftoverTemporaryFiles(fs::path(FinalLinkTarget(target.path)).parent_path(), false);
        break;
      case OutputTarget::Kind::kFolder:
        RemoveLeftoverTemporaryFiles(target.path, true);
        break;
      case OutputTarget::Kind::kDatabase:
        break;
    }
  }
}
