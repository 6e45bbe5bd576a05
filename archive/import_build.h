// The file an import builds its new archive in, beside the archive's place,
// and the files SQLite keeps beside it (-wal, -shm, -journal).
//
// A build is named "TARGET.import-PID-XXXXXX" after the process that makes
// it, and that process holds an flock on it while it lives. An import stopped
// by SIGINT or SIGTERM removes its build files before it ends (the signal then
// ends it as it would have); one killed outright leaves them, and the next
// import into the same folder removes them once their process is gone (no
// lock on the file, and no process of that id).
//
// One ImportBuild at a time in a process: the signal handlers know of one.
#pragma once

#include <memory>
#include <string>
#include <utility>

class ImportBuild {
 public:
  // Removes the builds that imports of the target's folder left behind, then
  // makes an empty build file for target (mode 0666 less the umask) and
  // takes its lock. nullptr with *error when it cannot be made.
  static std::unique_ptr<ImportBuild> Create(const std::string& target, std::string* error);
  // Removes the build files unless Placed was called.
  ~ImportBuild();
  ImportBuild(const ImportBuild&) = delete;
  ImportBuild& operator=(const ImportBuild&) = delete;

  const std::string& path() const { return path_; }
  // Syncs the whole build and links it at target, never over a file that
  // stands there; then removes the build's own names and syncs the folder.
  // False with *error (the build then stays, for the destructor to remove).
  bool Place(const std::string& target, std::string* error);

 private:
  ImportBuild(std::string path, int lock) : path_(std::move(path)), lock_(lock) {}
  void Remove();

  std::string path_;
  int lock_;  // the build's descriptor that holds the flock
};

// The builds of imports in folder whose process is gone, removed; how many.
int RemoveAbandonedBuilds(const std::string& folder);
