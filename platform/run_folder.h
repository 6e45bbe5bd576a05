// A folder of this run's own in the temporary directory, for the pages the
// program hands to the browser: they never pile up in the temporary
// directory, and they go when the program ends.
//
// The folder is named "Velmora06Counter-" + process id + "-" + the process's
// start time (clock ticks since boot, as /proc gives it) + "-" + six random
// characters, made with mode 0700 (mkdtemp), so nobody can plant it or look
// inside. A later start removes the folders of runs whose process is gone
// (RemoveAbandonedRunFolders); the id and start time together tell a running
// program from a reused process id.
//
// A RunFolder is used on one thread. It owns the folder and removes it with
// everything in it when it goes.
#pragma once

#include <deque>
#include <map>
#include <string>

class RunFolder {
 public:
  // The folder will be made in parent (ending in "/") at its first use.
  explicit RunFolder(std::string parent);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& parent() const { return parent_; }
  // The folder's path ending in "/", made on the first call; "" with why in
  // *error (the system's reason) when it cannot be made.
  std::string Path(std::string* error);
  // Notes a file just written into the folder as the newest of its kind, and
  // removes the oldest files of that kind beyond the newest keep (a browser
  // may still be reading the recent ones).
  void Keep(const std::string& kind, const std::string& path, size_t keep);

 private:
  std::string parent_;
  std::string path_;                                      // "" until made
  std::map<std::string, std::deque<std::string>> files_;  // by kind, oldest first
};

// Removes, with everything in them, the folders of RunFolder's naming in
// parent that belong to this user and to no running process (the process
// ended without removing its folder: killed, crashed). A folder of a process
// that still runs (a second instance) is never touched. Returns how many went.
int RemoveAbandonedRunFolders(const std::string& parent);

// The start time of process pid in clock ticks since boot; -1 when no such
// process runs.
long long ProcessStartTime(long pid);
