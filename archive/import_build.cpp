/*
 * Lets an archive be built under a temporary name beside its target and appear there only when it
 * is finished. ImportBuild::Create clears away dead builds, then creates, locks and arms a new
 * one; Place links it to the target, and the destructor removes a build that was not placed. The
 * lock and the process id in the name tell other imports that the build is in use. The names the
 * signal handlers read are shared by the whole process, so only one build may stand at a time.
 */
#include "archive/import_build.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "files/output_file.h"

namespace {

constexpr const char* kMark = ".import-";
// The database file itself, then the side files SQLite may put next to it.
constexpr const char* kSuffixes[] = {"", "-wal", "-shm", "-journal"};
constexpr size_t kSuffixCount = sizeof kSuffixes / sizeof kSuffixes[0];

// What the signal handlers remove: the names of the build that stands, made
// before the handlers may read them.
constexpr size_t kMostPath = 4096 + 16;
char gBuildNames[kSuffixCount][kMostPath];
volatile sig_atomic_t gBuildStands = 0;
struct sigaction gOldInt, gOldTerm;

// Works from fixed arrays and makes only calls that POSIX allows in a signal handler; building a
// string here could allocate memory. The raised signal is blocked while the handler runs and ends
// the process on return.
void RemoveOnSignal(int signal) {
  if (gBuildStands) {
    for (size_t i = 0; i < kSuffixCount; ++i) unlink(gBuildNames[i]);
  }
  // End as the signal would have ended the process.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

bool Arm(const std::string& path) {
  for (size_t i = 0; i < kSuffixCount; ++i) {
    const std::string name = path + kSuffixes[i];
    if (name.size() >= kMostPath) return false;
    std::memcpy(gBuildNames[i], name.c_str(), name.size() + 1);
  }
  // The names are complete before the flag and the handlers are set, so no handler sees a
  // half-written name. A name that is too long returns earlier, with nothing installed.
  gBuildStands = 1;
  struct sigaction handler {};
  handler.sa_handler = &RemoveOnSignal;
  sigemptyset(&handler.sa_mask);
  sigaction(SIGINT, &handler, &gOldInt);
  sigaction(SIGTERM, &handler, &gOldTerm);
  return true;
}

void Disarm() {
  sigaction(SIGINT, &gOldInt, nullptr);
  sigaction(SIGTERM, &gOldTerm, nullptr);
  gBuildStands = 0;
}

void RemoveNames(const std::string& base) {
  for (const char* suffix : kSuffixes) unlink((base + suffix).c_str());
}

// The process id in the name of a build ("NAME.import-PID-XXXXXX", with or
// without a suffix) and the build's name without the suffix; false for a
// name that is no build's.
bool BuildOf(const std::string& name, pid_t* pid, std::string* base) {
  const size_t mark = name.rfind(kMark);
  if (mark == std::string::npos) return false;
  size_t at = mark + std::strlen(kMark);
  const size_t digits = at;
  long long number = 0;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9' && number < (1LL << 31)) {
    number = number * 10 + (name[at++] - '0');
  }
  if (at == digits || number <= 0 || number >= (1LL << 31)) return false;
  if (at + 7 > name.size() || name[at] != '-') return false;
  const std::string rest = name.substr(at + 7);
  bool known = false;
  for (const char* suffix : kSuffixes) known = known || rest == suffix;
  if (!known) return false;
  *pid = static_cast<pid_t>(number);
  *base = name.substr(0, at + 7);
  return true;
}

bool ProcessIsGone(pid_t pid) {
  // Signal 0 only probes. A failure other than ESRCH, such as a lack of permission, means that the
  // process exists.
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether no process holds the build's lock (or the build file is gone).
bool NobodyHolds(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe of that name, and a symbolic link is refused
  // and counts as held. Closing the descriptor gives up the lock taken for the test.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT;
  struct stat entry;
  const bool free =
      fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

}  // namespace

int RemoveAbandonedBuilds(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  // A build and its side files share one entry, so each build is counted once, and nothing is
  // deleted while the folder is being read.
  std::set<std::pair<std::string, pid_t>> builds;
  while (const dirent* entry = readdir(dir)) {
    pid_t pid = 0;
    std::string base;
    if (BuildOf(entry->d_name, &pid, &base)) builds.emplace(base, pid);
  }
  closedir(dir);
  int removed = 0;
  for (const auto& [base, pid] : builds) {
    const std::string path = (std::filesystem::path(folder.empty() ? "." : folder) / base).string();
    // The lock tells a live import from a dead one; the process id keeps a
    // build made a moment ago, before its lock is taken, from being taken.
    if (ProcessIsGone(pid) && NobodyHolds(path)) {
      RemoveNames(path);
      ++removed;
    }
  }
  return removed;
}

std::unique_ptr<ImportBuild> ImportBuild::Create(const std::string& target, std::string* error) {
  const std::string folder = std::filesystem::path(target).parent_path().string();
  RemoveAbandonedBuilds(folder);
  // The build lies in the target's folder because a hard link cannot cross file systems.
  std::string path = target + kMark + std::to_string(getpid()) + "-XXXXXX";
  const int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *error = "cannot lock " + path + ": " + std::strerror(errno);
    close(fd);
    RemoveNames(path);
    return nullptr;
  }
  if (!Arm(path)) {
    *error = "cannot build the archive at " + path + ": the name is too long";
    close(fd);
    RemoveNames(path);
    return nullptr;
  }
  // mkostemp creates the file for its owner alone; this gives it the usual mode, 0644 under a
  // umask of 022.
  fchmod(fd, 0666 & ~CurrentUmask());
  return std::unique_ptr<ImportBuild>(new ImportBuild(std::move(path), fd));
}

ImportBuild::~ImportBuild() {
  if (lock_ >= 0) Remove();
}

// The names go while the handlers are still armed and the lock is still held, so a signal in
// between still cleans up. Setting lock_ to -1 keeps the destructor from doing this twice.
void ImportBuild::Remove() {
  RemoveNames(path_);
  Disarm();
  close(lock_);
  lock_ = -1;
}

// Only the main file is linked and the side files are then deleted, so all data must be in the
// main file by now. After a failure the build still stands, and the destructor removes it.
bool ImportBuild::Place(const std::string& target, std::string* error) {
  if (fsync(lock_) != 0) {
    *error = "cannot sync " + path_ + ": " + std::strerror(errno);
    return false;
  }
  // Unlike a rename, link fails when the target exists, so a file that turned up meanwhile is not
  // replaced.
  if (link(path_.c_str(), target.c_str()) != 0) {
    *error = errno == EEXIST ? target + " appeared meanwhile; it is left as it is"
                             : "cannot place " + target + ": " + std::strerror(errno);
    return false;
  }
  Remove();
  const std::string folder = std::filesystem::path(target).parent_path().string();
  const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (dir >= 0) {
    // Syncing the folder makes the new name itself last through a crash. A failure is ignored,
    // since the archive is already in place.
    fsync(dir);
    close(dir);
  }
  return true;
}
