// One reload from header to banner. The job works from its own copy of the
// context, because the launcher may refill g_reloadJobContext for the next job
// as soon as busyFlag is clear.

#include "counting/reload_job.h"

#include <cstdio>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "board/fetch_job_scope.h"
#include "counting/name_list_loader.h"

ReloadJobContext g_reloadJobContext;

namespace {

void PrintHeader(const Env& env) {
  const SYSTEMTIME now = env.Now();
  std::printf("---------------- %04d-%02d-%02d %02d:%02d:%02d ---------------\n", now.wYear,
              now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
}

// A copy of the live options (their lock held) without the name list's
// groups: the cache load reads the settings and never the groups, and a long
// list would cost its memory once more for nothing. Every other field is
// copied, and the live groups are back in place however the copy ends.
CounterOptions CopyWithoutGroups(CounterOptions& live) {
  struct PutBack {
    CounterOptions& live;
    std::vector<NameGroup> groups;
    ~PutBack() { live.groups = std::move(groups); }
  } putBack{live, std::exchange(live.groups, {})};
  return live;
}

// The name list, then the thread cache from a copy of the options taken after
// the list is stored. An exception (a time stamp that cannot be converted,
// memory running out) counts as a failed load: left to escape the worker, it
// would end the process.
bool LoadEverything(const ReloadJobContext& job) {
  const FetchJobScope oneHandle(
      *job.env);  // the job's fetches share a handle and its kept connection
  try {
    LoadNameList(*job.env, *job.liveOptions, *job.optionsLock);
    CounterOptions options;
    {
      std::lock_guard<std::mutex> lock(*job.optionsLock);
      options = CopyWithoutGroups(*job.liveOptions);
    }
    return job.liveCache->Load(*job.env, std::move(options), job.forceReload, job.lastIndex);
  } catch (const std::exception& error) {
    // The line in progress may be a thread's " ..." announcement: end it first.
    std::printf("\nReload stopped: %s\n", error.what());
    return false;
  }
}

}  // namespace

unsigned ReloadThreadProc(void* /*parameter*/) {
  const ReloadJobContext job = g_reloadJobContext;
  PrintHeader(*job.env);
  const bool loaded = LoadEverything(job);
  if (loaded && job.afterLoad && *job.afterLoad) {
    try {
      (*job.afterLoad)();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "after the load: %s\n", error.what());
    }
  }
  if (job.loadSucceeded) job.loadSucceeded->store(loaded, std::memory_order_release);
  job.busyFlag->store(false, std::memory_order_release);
  job.newDataFlag->store(true, std::memory_order_release);
  if (loaded) {
    std::printf("-----------------Loading succeeded------------------\n\n");
  } else {
    std::printf("------------------Loading failed--------------------\n\n");
  }
  return 0;
}
