// The counter's live state, shared by both front ends (the desktop dialog and
// velmora-count): the live options and their lock, the live cache, the busy
// and new-data flags, and the one worker that runs reload jobs, handed its
// inputs through the process-wide job context.
//
// One session per process (the job context is process-wide). Every member is
// called from one thread, the session's owner (the dialog's thread, or
// velmora-count's main thread); only the job runs elsewhere. Destroying the
// session stops a running job and joins it first, so the job never reaches
// freed state.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "board/thread_index.h"
#include "counting/records.h"
#include "counting/settings_rules.h"
#include "platform/worker_thread.h"

class CounterSession {
 public:
  explicit CounterSession(const CounterOptions& options = CounterOptions());
  CounterSession(const CounterSession&) = delete;
  CounterSession& operator=(const CounterSession&) = delete;
  // StopJob, then the state goes.
  ~CounterSession();

  // Runs one reload job on the calling thread; true when the load succeeded.
  // False at once when a job runs already.
  bool RunReloadJob(bool forceReload);
  // Starts one reload job on the worker unless one runs; false when a job runs
  // already or the thread could not start (the session is then idle again).
  bool StartReloadJob(bool forceReload);
  // notify (when not nullptr) is called on the worker after each started job
  // has returned, so that TakeNewData holds by then: an owner that sleeps
  // between looks can wake at once. It must not call the session. Set it
  // while no job runs.
  void SetJobEndedNotifier(void (*notify)()) { jobEnded_ = notify; }
  // record (when set) is called on the worker after each successful load of
  // a started or run job, before the job ends, with the live cache and a copy
  // of the live options: the job still owns the cache, so nothing the owner
  // reads (a snapshot, a count) waits on it or sees it change. It must not
  // call the session. Set it while no job runs.
  using LoadRecorder = std::function<void(const ThreadCache&, const CounterOptions&)>;
  void SetLoadRecorder(LoadRecorder record) { recordLoad_ = std::move(record); }

  // A job runs (read with acquire ordering).
  bool IsBusy() const;
  // Makes a running job end at once (its transfer aborts, its remaining
  // fetches fail, it writes its failure banner) and waits until it has
  // returned. Returns at once when no job runs.
  void StopJob();
  // Waits until a started job has returned (without stopping it).
  void WaitForJob();

  // When no job runs and one has ended since the last call: waits until the
  // job's function has returned (its banner is written), clears the new-data
  // flag and returns true; then *loadSucceeded (when given) tells that job's
  // result. Otherwise false.
  bool TakeNewData(bool* loadSucceeded);
  // The dialog's snapshot rule: while a job runs, nothing; otherwise, when a
  // job has ended since the last take, snapshot becomes a deep copy of the
  // live cache, the new-data flag clears and the result is true.
  bool TakeSnapshot(ThreadCache& snapshot);

  // The reload timer's test on the live cache at time now; false while a job
  // runs. Throws std::invalid_argument as SystemTimeToSeconds does.
  bool IsReloadDue(const SYSTEMTIME& now) const;
  // Counts the live cache with the live options, read under their lock; then
  // *optionsUsed (when given) becomes a copy of them. Only while idle. When
  // audit is given it receives the verdict of every post.
  TallyResult Count(CounterOptions* optionsUsed, VoteAudit* audit = nullptr) const;

  // A copy of the live options, taken under their lock.
  CounterOptions CopyOptions() const;
  // The contest date of the live options, read under their lock.
  ContestDate CountedDate() const;
  // Starts the count afresh: the live options become options (with whatever
  // name list they hold) and the live cache is empty, its load time now; an
  // ended job not yet taken is dropped with the old cache. False, and nothing
  // changes, while a job runs.
  bool StartOver(const CounterOptions& options);
  // Calls change on the live options while holding their lock (never across
  // a fetch: the job takes the same lock only for short reads and stores).
  void UpdateOptions(const std::function<void(CounterOptions&)>& change);
  // The live cache; only while no job runs (the job owns it while busy).
  const ThreadCache& LiveCache() const { return liveCache_; }

 private:
  void FillJobContext(bool forceReload);
  // The worker's function: the job, then the notifier.
  static unsigned RunJob(void* session);

  mutable std::mutex optionsLock_;
  CounterOptions options_;
  ThreadCache liveCache_;
  KeptThreadIndex lastIndex_;  // the job's while busy, as the live cache
  std::atomic<bool> busy_{false};
  std::atomic<bool> newData_{false};
  std::atomic<bool> loadSucceeded_{false};
  void (*jobEnded_)() = nullptr;
  LoadRecorder recordLoad_;
  std::function<void()> afterLoad_;  // the job's call of recordLoad_
  WorkerThread worker_;              // last member: joined before the state above goes
};
