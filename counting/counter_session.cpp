#include "counting/counter_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "board/escaped_text.h"
#include "board/page_fetcher.h"
#include "counting/reload_job.h"
#include "counting/settings_rules.h"

// The url comes from the board's index and the cause may quote the server's
// answer: both are shown with their control bytes escaped.
std::string FetchFailureText(const FetchFailure& failure) {
  return "cannot fetch " + EscapeControlBytes(failure.url) + ": " +
         EscapeControlBytes(failure.cause);
}

CounterSession::CounterSession(Env& env, const CounterOptions& options)
    : env_(env), options_(options), afterLoad_([this] { CountForRecorder(); }) {
  liveCache_.loadTime = env_.Now();
}

// Counts from a copy of the live options, so that the owner's changes to them
// never wait on the count; a count that throws is handed on as failed.
void CounterSession::CountForRecorder() {
  if (!recordLoad_) return;
  CountedLoad counted{liveCache_, CopyOptions(), {}, {}, {}};
  try {
    liveCache_.Tally(counted.result, counted.options, env_.clock, &counted.audit);
  } catch (const std::exception& e) {
    counted.countFailure = e.what();
  }
  recordLoad_(counted);
}

CounterSession::~CounterSession() {
  StopJob();
}

void CounterSession::FillJobContext(bool forceReload) {
  g_reloadJobContext.env = &env_;
  g_reloadJobContext.liveOptions = &options_;
  g_reloadJobContext.optionsLock = &optionsLock_;
  g_reloadJobContext.liveCache = &liveCache_;
  g_reloadJobContext.forceReload = forceReload;
  g_reloadJobContext.busyFlag = &busy_;
  g_reloadJobContext.newDataFlag = &newData_;
  g_reloadJobContext.loadSucceeded = &loadSucceeded_;
  g_reloadJobContext.afterLoad = recordLoad_ ? &afterLoad_ : nullptr;
  g_reloadJobContext.lastIndex = &lastIndex_;
}

bool CounterSession::RunJobHere() {
  summary_ = JobSummary();
  SetFetchFailureObserver([this](const FetchFailure& failure) {
    if (env_.FetchStopRequested()) return;
    summary_.retryAfterSeconds = std::max(summary_.retryAfterSeconds, failure.retryAfterSeconds);
    summary_.lastFailureCause = failure.cause;
    if (callbacks_.fetchFailed) callbacks_.fetchFailed(failure);
  });
  ReloadThreadProc(nullptr);
  SetFetchFailureObserver(nullptr);
  summary_.stopped = env_.FetchStopRequested();
  summary_.loadSucceeded = loadSucceeded_.load(std::memory_order_acquire);
  return summary_.loadSucceeded;
}

bool CounterSession::ClaimJob(bool forceReload) {
  if (IsBusy()) return false;
  worker_.Join();
  env_.ClearFetchStop();  // a stop asked of the last job is not this one's
  FillJobContext(forceReload);
  busy_.store(true, std::memory_order_release);
  return true;
}

bool CounterSession::RunReloadJob(bool forceReload) {
  if (!ClaimJob(forceReload)) return false;
  const bool loaded = RunJobHere();
  newData_.store(false, std::memory_order_release);
  return loaded;
}

bool CounterSession::StartReloadJob(bool forceReload) {
  if (!ClaimJob(forceReload)) return false;
  if (!worker_.Start(&RunJob, this)) {
    // No job will clear the flag: clear it here so the next tick can try again.
    busy_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

unsigned CounterSession::RunJob(void* owner) {
  auto& session = *static_cast<CounterSession*>(owner);
  session.RunJobHere();
  if (session.callbacks_.jobEnded) session.callbacks_.jobEnded(session.summary_);
  return 0;
}

bool CounterSession::IsBusy() const {
  return busy_.load(std::memory_order_acquire);
}

void CounterSession::StopJob() {
  if (!worker_.Started()) return;
  if (IsBusy()) env_.RequestFetchStop();
  worker_.Join();
  env_.ClearFetchStop();
}

void CounterSession::RequestStop() {
  if (IsBusy()) env_.RequestFetchStop();
}

void CounterSession::WaitForJob() {
  worker_.Join();
}

bool CounterSession::TakeNewData(bool* loadSucceeded) {
  if (IsBusy() || !newData_.load(std::memory_order_acquire)) return false;
  worker_.Join();
  newData_.store(false, std::memory_order_relaxed);
  if (loadSucceeded) *loadSucceeded = loadSucceeded_.load(std::memory_order_acquire);
  return true;
}

bool CounterSession::TakeSnapshot(ThreadCache& snapshot) {
  if (IsBusy() || !newData_.load(std::memory_order_acquire)) return false;
  // The old copy goes first, so that the new one takes its memory: copied
  // into in place, a snapshot of a grown day reallocates piece by piece and
  // leaves the heap a copy larger for good.
  std::vector<ThreadRecord>().swap(snapshot.threads);
  snapshot = liveCache_;
  newData_.store(false, std::memory_order_relaxed);
  return true;
}

bool CounterSession::IsReloadDue(const SYSTEMTIME& now) const {
  if (IsBusy()) return false;
  int32_t newInterval, oldInterval;
  {
    std::lock_guard<std::mutex> lock(optionsLock_);
    newInterval = options_.newThreadInterval;
    oldInterval = options_.oldThreadInterval;
  }
  return ::IsReloadDue(liveCache_.loadTime, newInterval, oldInterval, now);
}

// The count reads the live options under their lock, and the copy is made
// after it: the count's tables and a copy of a long name list never stand in
// memory together.
TallyResult CounterSession::Count(const ThreadCache& cache, CounterOptions* optionsUsed,
                                  VoteAudit* audit) const {
  TallyResult result;
  std::lock_guard<std::mutex> lock(optionsLock_);
  cache.Tally(result, options_, env_.clock, audit);
  if (optionsUsed) *optionsUsed = options_;
  return result;
}

CounterOptions CounterSession::CopyOptions() const {
  std::lock_guard<std::mutex> lock(optionsLock_);
  return options_;
}

void CounterSession::UpdateOptions(const std::function<void(CounterOptions&)>& change) {
  std::lock_guard<std::mutex> lock(optionsLock_);
  change(options_);
}

ContestDate CounterSession::CountedDate() const {
  std::lock_guard<std::mutex> lock(optionsLock_);
  return {options_.year, options_.month, options_.day};
}

bool CounterSession::StartOver(const CounterOptions& options) {
  if (IsBusy()) return false;
  worker_.Join();
  {
    std::lock_guard<std::mutex> lock(optionsLock_);
    options_ = options;
  }
  liveCache_ = ThreadCache();
  liveCache_.loadTime = env_.Now();
  newData_.store(false, std::memory_order_relaxed);
  return true;
}
