#include "files/output_targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "files/output_file.h"

namespace fs = std::filesystem;

namespace {

struct FileIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const FileIdentity&) const = default;
};

// What a target names: the file that stands there (when one does) and its
// path made absolute with links resolved.
struct NamedFile {
  std::optional<FileIdentity> existing;
  bool characterDevice = false;
  dev_t deviceNumber = 0;  // of a character device
  std::string resolvedPath;
};

// path made absolute, its folder's links resolved when the folder exists.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  absolute = absolute.lexically_normal();
  if (char* folder = realpath(absolute.parent_path().c_str(), nullptr)) {
    fs::path resolved = fs::path(folder) / absolute.filename();
    std::free(folder);
    return resolved.string();
  }
  return absolute.string();
}

NamedFile NameOf(const std::string& path) {
  NamedFile named;
  struct stat status;
  if (stat(path.c_str(), &status) == 0) {
    named.existing = FileIdentity{status.st_dev, status.st_ino};
    named.characterDevice = S_ISCHR(status.st_mode);
    named.deviceNumber = status.st_rdev;
  }
  named.resolvedPath = ResolvedPath(FinalLinkTarget(path));
  return named;
}

std::optional<FileIdentity> IdentityOfDescriptor(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{status.st_dev, status.st_ino};
}

bool IsNullDevice(const NamedFile& named) {
  struct stat null;
  return named.characterDevice && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == named.deviceNumber;
}

// The process's own stdout or stderr, which a target may not name.
const char* StandardStreamNamed(const NamedFile& named) {
  if (!named.existing || IsNullDevice(named)) return nullptr;
  if (named.existing == IdentityOfDescriptor(STDOUT_FILENO)) return "stdout";
  if (named.existing == IdentityOfDescriptor(STDERR_FILENO)) return "stderr";
  return nullptr;
}

bool NameOneFile(const NamedFile& a, const NamedFile& b) {
  if (a.characterDevice || b.characterDevice) return false;
  if (a.existing && b.existing) return a.existing == b.existing;
  return a.resolvedPath == b.resolvedPath;
}

}  // namespace

std::string RefusedOutputTargets(const std::vector<OutputTarget>& targets) {
  std::vector<NamedFile> named;
  for (const OutputTarget& target : targets) {
    if (target.path == "-") {
      return target.flag + " - is refused: stdout carries the job's log; give a file name (./- " +
             "for a file named \"-\")";
    }
    named.push_back(NameOf(target.path));
    if (const char* stream = StandardStreamNamed(named.back())) {
      return target.flag + " " + target.path + " is refused: it is velmora-count's own " + stream +
             ", and stdout carries the job's log; give a file name";
    }
  }
  for (size_t i = 0; i < named.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (!NameOneFile(named[i], named[j])) continue;
      return targets[j].flag + " " + targets[j].path + " and " + targets[i].flag + " " +
             targets[i].path + " name one file; give each output a file of its own";
    }
  }
  return "";
}
