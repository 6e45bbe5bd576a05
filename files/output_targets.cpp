/*
 * Decides from the file system alone whether a set of outputs can be written without harming each
 * other, the log or a database. RefusedOutputTargets first judges each path by itself, then hands
 * the remaining ones pair by pair to Clash, and the first reason found is returned. Comparison
 * rests on NamedFile, which holds a device and inode for what exists and a resolved path for what
 * does not exist yet. Paths are looked up afresh on every call and nothing is cached.
 */
#include "files/output_targets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <tuple>

#include "files/output_file.h"

namespace fs = std::filesystem;

namespace {

// Inode numbers repeat across file systems, so the device is needed as well.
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
  // Removes "." and ".." as text, so "./sub/../a.html" becomes the same path as "a.html" even when
  // there is no folder "sub".
  absolute = absolute.lexically_normal();
  // The folder alone goes through realpath, which fails on a path that does not exist, and the
  // output itself may still have to be made. The buffer comes from malloc and is freed here.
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
  // stat follows links, so a link and its target get the same identity; a link to a missing file
  // leaves existing empty.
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
  // Compares device numbers and not paths, so a link to the null device is recognised too.
  return named.characterDevice && stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == named.deviceNumber;
}

// The process's own stdout or stderr, which a target may not name.
const char* StandardStreamNamed(const NamedFile& named) {
  // The null device is let through first; otherwise a run with stdout sent to /dev/null could not
  // name /dev/null as an output.
  if (!named.existing || IsNullDevice(named)) return nullptr;
  if (named.existing == IdentityOfDescriptor(STDOUT_FILENO)) return "stdout";
  if (named.existing == IdentityOfDescriptor(STDERR_FILENO)) return "stderr";
  return nullptr;
}

bool NameOneFile(const NamedFile& a, const NamedFile& b) {
  if (a.characterDevice || b.characterDevice) return false;
  // Two existing files are told apart by identity, which also catches hard links with unlike
  // paths. If either is missing, the resolved paths decide.
  if (a.existing && b.existing) return a.existing == b.existing;
  return a.resolvedPath == b.resolvedPath;
}

constexpr const char* kDatabaseCompanions[] = {"-wal", "-shm", "-journal"};

// The companion of database that file names ("-wal"), or nullptr. SQLite
// puts them beside the file the links lead to; the path as given is checked
// as well.
const char* CompanionNamed(const OutputTarget& database, const NamedFile& file) {
  const std::string real = ResolvedPath(FinalLinkTarget(database.path));
  for (const char* suffix : kDatabaseCompanions) {
    // For a database given as link.db that leads to real/season.db, this tries link.db-wal as well
    // as real/season.db-wal, and likewise for the other suffixes.
    for (const std::string& base : {database.path, real}) {
      if (NameOneFile(NameOf(base + suffix), file)) return suffix;
    }
  }
  return nullptr;
}

// Whether the folder at folderPath holds the file at path, at any depth:
// one of the folders above the file (links resolved) is that folder.
bool FolderHolds(const std::string& folderPath, const std::string& path) {
  struct stat folder;
  if (stat(folderPath.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
  fs::path above = fs::path(ResolvedPath(FinalLinkTarget(path))).parent_path();
  // Climbs from the file's folder to the root: for /a/b/x.db it compares /a/b, /a and /. A folder
  // that does not exist fails stat and the climb goes on.
  for (;;) {
    struct stat status;
    if (stat(above.c_str(), &status) == 0 && status.st_dev == folder.st_dev &&
        status.st_ino == folder.st_ino) {
      return true;
    }
    if (!above.has_relative_path()) return false;  // the root
    above = above.parent_path();
  }
}

constexpr const char* kOwnFile = "; give each output a file of its own";

std::string Named(const OutputTarget& target) {
  return target.flag + " " + target.path;
}

// Why two targets cannot both be written; empty when they can.
std::string Clash(const OutputTarget& a, const OutputTarget& b) {
  using Kind = OutputTarget::Kind;
  if (a.kind == Kind::kFolder || b.kind == Kind::kFolder) {
    const OutputTarget& folder = a.kind == Kind::kFolder ? a : b;
    const OutputTarget& other = a.kind == Kind::kFolder ? b : a;
    // A folder clashes with nothing but a database, so a plain file inside it or a second folder
    // is accepted.
    if (other.kind != Kind::kDatabase) return "";
    bool holds = FolderHolds(folder.path, other.path);
    for (const char* suffix : kDatabaseCompanions) {
      holds = holds || FolderHolds(folder.path, other.path + suffix);
    }
    return holds ? Named(folder) + " holds " + Named(other) +
                       "; give the site a folder that holds no archive"
                 : "";
  }
  const NamedFile first = NameOf(a.path);
  const NamedFile second = NameOf(b.path);
  const bool oneFile = NameOneFile(first, second);
  // Tries both orders, since either target may be the database. The same-file test comes before
  // the companion test and returns the message that names the database.
  for (const auto& [database, file, named] :
       {std::tuple{&a, &b, &second}, std::tuple{&b, &a, &first}}) {
    if (database->kind != Kind::kDatabase) continue;
    if (oneFile) return Named(*file) + " would write over " + Named(*database) + kOwnFile;
    if (const char* suffix = CompanionNamed(*database, *named)) {
      return Named(*file) + " would write over the " + suffix + " file of " + Named(*database) +
             kOwnFile;
    }
  }
  // Reached with oneFile set when both targets are plain files; a database would have returned in
  // the loop.
  if (oneFile) return Named(a) + " and " + Named(b) + " name one file" + kOwnFile;
  return "";
}

}  // namespace

std::string RefusedOutputTargets(const std::vector<OutputTarget>& targets, StreamTargets streams) {
  std::vector<const OutputTarget*> checked;
  for (const OutputTarget& target : targets) {
    if (target.path == "-") {
      // Skipped before it reaches checked, so several "-" targets do not clash with each other.
      if (streams == StreamTargets::kAllowed) continue;
      return target.flag + " - is refused: stdout carries the job's log; give a file name (./- " +
             "for a file named \"-\")";
    }
    if (streams == StreamTargets::kRefused) {
      if (const char* stream = StandardStreamNamed(NameOf(target.path))) {
        return target.flag + " " + target.path + " is refused: it is velmora-count's own " +
               stream + ", and stdout carries the job's log; give a file name";
      }
    }
    if (const std::string foreign = ForeignLinkIn(target.path); !foreign.empty()) {
      return target.flag + " " + target.path + " is refused: " + foreign;
    }
    checked.push_back(&target);
  }
  for (size_t i = 0; i < checked.size(); ++i) {
    // Takes each pair once, with the target given earlier named first in messages about two plain
    // files.
    for (size_t j = 0; j < i; ++j) {
      if (std::string clash = Clash(*checked[j], *checked[i]); !clash.empty()) return clash;
    }
  }
  return "";
}
