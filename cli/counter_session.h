// The counter's live state without a window: the live options and their lock,
// the live cache, and the busy and new-data flags, kept as the desktop dialog
// keeps them, with the same hand-off to the reload job.
//
// One session per process (the reload job's context is process-wide). All
// members are called from one thread, the session's owner; only the job runs
// elsewhere. A job still running when the session is destroyed would reach
// freed state, so the owner ends the process instead of destroying a session
// whose job runs.
#pragma once

#include <atomic>
#include <mutex>

#include "counting/records.h"

class CounterSession {
 public:
  explicit CounterSession(const CounterOptions& options);

  // Runs one reload job on the calling thread; true when the load succeeded.
  bool RunReloadJob(bool forceReload);
  // Starts one reload job on a worker thread unless one runs; false when a job
  // runs already or the thread could not start.
  bool StartReloadJob(bool forceReload);

  // A job runs (read with acquire ordering).
  bool IsBusy() const;
  // When no job runs and one has ended since the last call: clears the
  // new-data flag and returns true; then *loadSucceeded tells that job's result.
  bool TakeNewData(bool* loadSucceeded);
  // The reload timer's test on the live cache at time now. Only while idle.
  bool IsReloadDue(const SYSTEMTIME& now) const;
  // Counts the live cache with a copy of the live options. Only while idle.
  // Throws std::invalid_argument when a post time cannot be converted.
  TallyResult Count(CounterOptions* optionsUsed) const;

 private:
  void FillJobContext(bool forceReload);

  mutable std::mutex optionsLock_;
  CounterOptions options_;
  ThreadCache liveCache_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> newData_{false};
  std::atomic<bool> loadSucceeded_{false};
};
