/*
 * Ties a folder to the process that made it by writing the process id and start time into the
 * folder's name. Path builds that name and the destructor deletes the tree;
 * RemoveAbandonedRunFolders parses the names it finds and compares each start time with what
 * ProcessStartTime reads from /proc now. Path and ParseFolderName must agree on the layout, so a
 * change to one needs the same change in the other.
 */
#include "platform/run_folder.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

constexpr char kPrefix[] = "Velmora06Counter-";
constexpr size_t kRandomTail = 6;

// The process id and start time a folder's name gives; false when the name
// is none of ours.
bool ParseFolderName(const std::string& name, long* pid, long long* start) {
  const size_t prefix = sizeof kPrefix - 1;
  if (name.compare(0, prefix, kPrefix) != 0) return false;
  const std::string rest = name.substr(prefix);
  const size_t first = rest.find('-');
  // With "12-345-abcdef" in rest, the dashes are at 2 and 6, and 13 - 6 - 1 leaves the tail's six
  // characters.
  const size_t second = first == std::string::npos ? first : rest.find('-', first + 1);
  if (second == std::string::npos || rest.size() - second - 1 != kRandomTail) return false;
  const std::string pidText = rest.substr(0, first);
  const std::string startText = rest.substr(first + 1, second - first - 1);
  auto digits = [](const std::string& text) {
    // Eighteen digits fit in a 64-bit integer, which keeps the conversions below from throwing.
    return !text.empty() && text.size() <= 18 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(pidText) || !digits(startText)) return false;
  *pid = std::stol(pidText);
  *start = std::stoll(startText);
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace

long long ProcessStartTime(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return -1;
  // The command name in parentheses may hold blanks and parentheses itself;
  // the fields after its last ")" start with the third, the state.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int n = 3; n < 22; ++n) fields >> field;  // up to the 21st
  long long start = -1;
  if (!(fields >> start)) return -1;
  return start;
}

RunFolder::RunFolder(std::string parent) : parent_(std::move(parent)) {}

RunFolder::~RunFolder() {
  if (!path_.empty()) RemoveTree(path_);
}

std::string RunFolder::Path(std::string* error) {
  if (!path_.empty()) return path_;
  const long pid = static_cast<long>(getpid());
  std::string pattern = parent_ + kPrefix + std::to_string(pid) + "-" +
                        std::to_string(ProcessStartTime(pid)) + "-" + std::string(kRandomTail, 'X');
  // mkdtemp overwrites the X's in pattern itself, so pattern then holds the real name. On failure
  // path_ stays empty and a later call tries again.
  if (!mkdtemp(pattern.data())) {
    *error = std::strerror(errno);
    return "";
  }
  path_ = pattern + "/";
  return path_;
}

void RunFolder::Keep(const std::string& kind, const std::string& path, size_t keep) {
  std::deque<std::string>& files = files_[kind];
  files.push_back(path);
  while (files.size() > keep) {
    std::remove(files.front().c_str());
    files.pop_front();
  }
}

int RemoveAbandonedRunFolders(const std::string& parent) {
  DIR* dir = opendir(parent.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    long pid = 0;
    long long start = 0;
    if (!ParseFolderName(entry->d_name, &pid, &start)) continue;
    const std::string path = parent + entry->d_name;
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder fails the directory test and its
    // target stays untouched.
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    // A process that is gone gives -1, which no parsed start can equal because names hold digits
    // only.
    if (ProcessStartTime(pid) == start) continue;  // its program still runs
    RemoveTree(path);
    ++removed;
  }
  closedir(dir);
  return removed;
}
