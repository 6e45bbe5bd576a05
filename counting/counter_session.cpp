#include "counting/counter_session.h"

#include <utility>

#include "board/page_fetcher.h"
#include "counting/reload_job.h"
#include "counting/settings_rules.h"

CounterSession::CounterSession(const CounterOptions& options)
    : options_(options), afterLoad_([this] {
        if (!recordLoad_) return;
        recordLoad_(liveCache_, CopyOptions());
      }) {}

CounterSession::~CounterSession() {
  StopJob();
}

void CounterSession::FillJobContext(bool forceReload) {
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

bool CounterSession::RunReloadJob(bool forceReload) {
  if (IsBusy()) return false;
  worker_.Join();
  FillJobContext(forceReload);
  busy_.store(true, std::memory_order_release);
  ReloadThreadProc(nullptr);
  newData_.store(false, std::memory_order_release);
  return loadSucceeded_.load(std::memory_order_acquire);
}

bool CounterSession::StartReloadJob(bool forceReload) {
  if (IsBusy()) return false;
  worker_.Join();
  FillJobContext(forceReload);
  busy_.store(true, std::memory_order_release);
  if (!worker_.Start(&RunJob, this)) {
    // No job will clear the flag: clear it here so the next tick can try again.
    busy_.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

unsigned CounterSession::RunJob(void* session) {
  const unsigned code = ReloadThreadProc(nullptr);
  if (void (*notify)() = static_cast<CounterSession*>(session)->jobEnded_) notify();
  return code;
}

bool CounterSession::IsBusy() const {
  return busy_.load(std::memory_order_acquire);
}

void CounterSession::StopJob() {
  if (!worker_.Started()) return;
  if (IsBusy()) RequestFetchStop();
  worker_.Join();
  ClearFetchStop();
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
TallyResult CounterSession::Count(CounterOptions* optionsUsed, VoteAudit* audit) const {
  TallyResult result;
  std::lock_guard<std::mutex> lock(optionsLock_);
  liveCache_.Tally(result, options_, audit);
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
  newData_.store(false, std::memory_order_relaxed);
  return true;
}
