// The walk over the index, newest thread first. A cached thread is found by
// its index, not by pointer: appending a new thread may move the others.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/thread_index.h"
#include "counting/records.h"

namespace {

constexpr size_t kNotCached = static_cast<size_t>(-1);
// Cached positions below this follow the new-thread settings.
constexpr int32_t kLatestThreadCount = 2;

size_t FindCached(const std::vector<ThreadRecord>& threads, const std::string& url) {
  for (size_t i = 0; i < threads.size(); ++i) {
    if (threads[i].url == url) return i;
  }
  return kNotCached;
}

// The board lists its most active threads first: once a thread's latest post
// lies before the voting window, so do the latest posts of all that follow.
bool EndsWalk(const ThreadRecord& thread, const CounterOptions& options) {
  if (thread.posts.empty() || !options.IsBeforeVotingWindow(thread.posts.back().postTime)) {
    return false;
  }
  std::printf("The rest threads are too old, hence dropped.\n");
  return true;
}

void ReplaceLoadedParts(ThreadRecord& cached, ThreadRecord&& fresh) {
  cached.url = std::move(fresh.url);
  cached.loaded = fresh.loaded;
  cached.posts = std::move(fresh.posts);
  cached.nearMisses = std::move(fresh.nearMisses);
  cached.nearMissesOmitted = fresh.nearMissesOmitted;
  cached.loadTime = fresh.loadTime;
}

// A board answers a thread that has fallen off with an ordinary page that
// holds no post, and a cut answer can look the same: a reload never empties a
// cached thread. Its posts stay, it counts as loaded now (so the policy does
// not fetch it at every tick), and stderr says so; stdout's log is unchanged.
// A page with fewer posts than before is taken as it is.
void TakeFreshLoad(ThreadRecord& cached, ThreadRecord&& fresh) {
  if (fresh.posts.empty() && !cached.posts.empty()) {
    cached.loadTime = fresh.loadTime;
    std::fprintf(stderr, "Kept the %zu cached vote posts of %s: its page now shows none.\n",
                 cached.posts.size(), cached.url.c_str());
    return;
  }
  ReplaceLoadedParts(cached, std::move(fresh));
}

enum class Step { kGoOn, kStop, kFailed };

// A cached thread is loaded again when forced or due; a failed load keeps the
// cached copy, which still takes part in the too-old test.
Step VisitCached(ThreadRecord& cached, int32_t cachedPosition, const CounterOptions& options,
                 bool forceReload, const char* proxy) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (forceReload || options.NeedsReload(cached.loadTime, cachedPosition, now)) {
    ThreadRecord fresh;
    if (fresh.Load(cached.url.c_str(), proxy)) {
      std::printf("DONE\n");
      TakeFreshLoad(cached, std::move(fresh));
    } else {
      std::printf("FAILED\n");
    }
  } else {
    std::printf("USING CACHE\n");
  }
  return EndsWalk(cached, options) ? Step::kStop : Step::kGoOn;
}

// A thread the cache lacks and cannot load fails the whole reload: the cache's
// loadTime then stays old, so the next timer tick tries again.
Step VisitNew(std::vector<ThreadRecord>& threads, const std::string& address,
              const CounterOptions& options, const char* proxy) {
  ThreadRecord fresh;
  if (!fresh.Load(address.c_str(), proxy)) {
    std::printf("FAILED\n");
    return Step::kFailed;
  }
  std::printf("DONE\n");
  threads.push_back(std::move(fresh));
  return EndsWalk(threads.back(), options) ? Step::kStop : Step::kGoOn;
}

}  // namespace

bool CounterOptions::NeedsReload(const SYSTEMTIME& loadTime, int32_t cachedPosition,
                                 const SYSTEMTIME& now) const {
  const bool latest = cachedPosition < kLatestThreadCount;
  if (!(latest ? autoReloadNew : autoReloadOld)) return false;
  const int64_t intervalSeconds = int64_t{latest ? newThreadInterval : oldThreadInterval} * 60;
  return SystemTimeToSeconds(loadTime) + intervalSeconds < SystemTimeToSeconds(now);
}

bool CounterOptions::NeedsReload(const SYSTEMTIME& loadTime, int32_t cachedPosition) const {
  return NeedsReload(loadTime, cachedPosition, LocalTimeNow());
}

bool ThreadCache::Load(CounterOptions options, bool forceReload) {
  const std::optional<std::string> proxyText = options.GetProxy();
  const char* proxy = ProxyArgument(proxyText);

  std::printf("Loading thread list from %s ...", ThreadIndexAddress().c_str());
  std::vector<std::string> addresses;
  if (!LoadThreadIndex(addresses, proxy)) {
    std::printf("FAILED\n");
    return false;
  }
  std::printf("DONE\n");
  std::printf("Found %d Velmora 06 related threads.\n", static_cast<int>(addresses.size()));
  std::printf("\nLoading threads:\n");

  int32_t cachedPosition = -1;
  for (const std::string& address : addresses) {
    std::printf("%s ...", address.c_str());
    const size_t cached = FindCached(threads, address);
    Step step;
    if (cached != kNotCached) {
      step = VisitCached(threads[cached], ++cachedPosition, options, forceReload, proxy);
    } else {
      step = VisitNew(threads, address, options, proxy);
    }
    if (step == Step::kFailed) return false;
    if (step == Step::kStop) break;
  }
  GetLocalTime(&loadTime);
  return true;
}
