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
#include <string>
#include <utility>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "board/thread_index.h"
#include "counting/records.h"
#include "counting/settings_rules.h"
#include "counting/vote_audit.h"
#include "platform/worker_thread.h"

// What one job did, as its owner hears it when it has ended.
struct JobSummary {
  bool loadSucceeded = false;
  // The longest Retry-After among the job's failed fetches; -1 when none came.
  long retryAfterSeconds = -1;
  // Why the job's last failed fetch failed ("" when none failed), as the
  // fetcher says it.
  std::string lastFailureCause;
  // The job ended because RequestStop (or StopJob) stopped it.
  bool stopped = false;
};

// "cannot fetch URL: cause": what both front ends say of a failed fetch, after
// their own name, control bytes escaped (board/escaped_text.h).
std::string FetchFailureText(const FetchFailure& failure);

// What the owner of a session hears of the jobs it starts. Both are called on
// the job's thread and must not call the session; either may be empty.
struct JobCallbacks {
  // A fetch of the job failed; called right after the step's "FAILED" line.
  // Fetches that fail because the job is being stopped are not told.
  std::function<void(const FetchFailure& failure)> fetchFailed;
  // A job started with StartReloadJob has returned: its banner is written
  // and TakeNewData holds.
  std::function<void(const JobSummary& summary)> jobEnded;
};

// What a job counted after a successful load, for its load recorder: the live
// cache (the job's until it ends), the copy of the live options it was counted
// with, and the count and the verdict of every post, made from them as the
// ranklist's count is.
struct CountedLoad {
  const ThreadCache& cache;
  CounterOptions options;
  TallyResult result;
  VoteAudit audit;
  // Why the count failed ("" when it did not): result and audit are then
  // left incomplete and are not to be recorded.
  std::string countFailure;
};

class CounterSession {
 public:
  // Every job of the session reads env (its addresses and services); the
  // caller owns it and keeps it alive as long as the session.
  explicit CounterSession(Env& env, const CounterOptions& options = CounterOptions());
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
  // Replaces the callbacks; only while no job runs.
  void SetJobCallbacks(JobCallbacks callbacks) { callbacks_ = std::move(callbacks); }
  // record (when set) is called on the worker after each successful load of
  // a started or run job, before the job ends, with what the job counted of
  // the live cache (a copy of the live options, the count, its audit): the
  // job still owns the cache, so nothing the owner reads (a snapshot, a
  // count) waits on it or sees it change. It must not call the session. Set
  // it while no job runs.
  using LoadRecorder = std::function<void(const CountedLoad& counted)>;
  void SetLoadRecorder(LoadRecorder record) { recordLoad_ = std::move(record); }

  // A job runs (read with acquire ordering).
  bool IsBusy() const;
  // Makes a running job end at once (its transfer aborts, its remaining
  // fetches fail, it writes its failure banner) and waits until it has
  // returned. Returns at once when no job runs.
  void StopJob();
  // Makes a running job end at once, as StopJob does, without waiting for
  // it: it ends as a failed job (the live cache as a failed load leaves it,
  // the new-data flag set) and its end is told through jobEnded as any
  // job's, with JobSummary::stopped. Nothing happens when no job runs. The
  // next job starts free of the stop.
  void RequestStop();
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
  // Counts cache with the live options, read under their lock; then
  // *optionsUsed (when given) becomes a copy of them. The one count of both
  // front ends: velmora-count counts the live cache (only while idle), the
  // dialog its snapshot. When audit is given it receives the verdict of every
  // post. Throws what ThreadCache::Tally throws.
  TallyResult Count(const ThreadCache& cache, CounterOptions* optionsUsed,
                    VoteAudit* audit = nullptr) const;

  // The env the session's jobs read, as handed to the constructor.
  Env& env() const { return env_; }

  // A copy of the live options, taken under their lock.
  CounterOptions CopyOptions() const;
  // The contest date of the live options, read under their lock.
  ContestDate CountedDate() const;
  // Starts the count afresh: the live options become options (with whatever
  // name list they hold) and the live cache is empty, its load time now (as
  // env's clock reads it, as at construction); an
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
  // What starting a job takes, on the owner's thread: false when one runs;
  // otherwise the last job's worker joined, its stop cleared, the job context
  // filled and the busy flag set.
  bool ClaimJob(bool forceReload);
  // The job's call after a successful load: counts the live cache and hands
  // the count to recordLoad_.
  void CountForRecorder();
  // One job on the calling thread, its failed fetches told and summed up.
  bool RunJobHere();
  // The worker's function: the job, then the jobEnded callback.
  static unsigned RunJob(void* session);

  Env& env_;
  mutable std::mutex optionsLock_;
  CounterOptions options_;
  ThreadCache liveCache_;
  KeptThreadIndex lastIndex_;  // the job's while busy, as the live cache
  std::atomic<bool> busy_{false};
  std::atomic<bool> newData_{false};
  std::atomic<bool> loadSucceeded_{false};
  JobCallbacks callbacks_;
  JobSummary summary_;  // of the running or last job; the job's while it runs
  LoadRecorder recordLoad_;
  std::function<void()> afterLoad_;  // the job's count, handed to recordLoad_
  WorkerThread worker_;              // last member: joined before the state above goes
};
