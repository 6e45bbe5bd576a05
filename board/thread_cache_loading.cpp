// The walk over the index, newest thread first. A cached thread is found by
// its index, not by pointer: appending a new thread may move the others.

#include <cstdint>
#include <cstdio>
#include <future>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "board/escaped_text.h"
#include "board/page_fetcher.h"
#include "board/record_budget.h"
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
bool EndsWalk(const PostRecord* latest, const CounterOptions& options) {
  if (!latest || !options.IsBeforeVotingWindow(latest->postTime)) return false;
  std::printf("The rest threads are too old, hence dropped.\n");
  return true;
}

const PostRecord* LatestOf(const ThreadRecord& thread) {
  return thread.posts.empty() ? nullptr : &thread.posts.back();
}

void ReplaceLoadedParts(ThreadRecord& cached, ThreadRecord&& fresh) {
  cached.url = std::move(fresh.url);
  cached.loaded = fresh.loaded;
  cached.posts = std::move(fresh.posts);
  cached.nearMisses = std::move(fresh.nearMisses);
  cached.nearMissesOmitted = fresh.nearMissesOmitted;
  cached.posters = std::move(fresh.posters);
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
                 cached.posts.size(), EscapeControlBytes(cached.url).c_str());
    return;
  }
  ReplaceLoadedParts(cached, std::move(fresh));
}

// The parse of the page fetched last, run beside the next page's fetch: the
// walk goes on from the page's latest post alone, read at once from the end of
// the page, and the parsed thread joins the cache before the next page's parse
// starts, so the threads take their places in the walk's order. The fetches
// stay one at a time on the calling thread.
//
// Every page is parsed within the reload's record budget (board/record_budget.h).
// A page whose record surely fits is parsed beside the next fetch as above;
// any other is parsed at once, counting what it stores, and refused like a
// failed fetch when it passes a bound.
class PageParses {
 public:
  explicit PageParses(std::vector<ThreadRecord>& threads) : threads_(threads), budget_(threads) {}
  // Waits for a parse still running, whose record is then dropped: the walk
  // failed or threw, and the cache keeps the threads that had joined it.
  ~PageParses() {
    if (parsed_.valid()) parsed_.wait();
  }

  // Fetches the page of threads[cached] (kNotCached: a thread new to the
  // cache, at address) and starts its parse; the page's latest post goes to
  // latest, left empty when the page holds none. False when the fetch failed.
  bool Fetch(size_t cached, const std::string& address, const char* proxy,
             std::optional<PostRecord>& latest) {
    if (!FetchPageInto(address.c_str(), fetched_, proxy)) return false;
    JoinParsed();  // the page before joins first: the cache keeps the walk's order
    if (!RecordBudget::FitsUncounted(fetched_.size(), address.size(), budget_.Left())) {
      return ParseAtOnce(cached, address, latest);
    }
    PostRecord last;
    if (ThreadRecord::FindLastPost(fetched_, last)) {
      latest = std::move(last);
    } else {
      latest.reset();
    }
    body_.swap(fetched_);
    target_ = cached;
    address_ = address;
    const auto parse = [this] {
      ThreadRecord fresh;
      fresh.LoadFromBody(address_.c_str(), body_);
      return fresh;
    };
    try {
      parsed_ = std::async(std::launch::async, parse);
    } catch (const std::system_error&) {
      // No thread to be had: the page is parsed when it joins.
      parsed_ = std::async(std::launch::deferred, parse);
    }
    return true;
  }

  // Whether the parse running is that of threads[cached], or that of the new
  // thread at address.
  bool Parsing(size_t cached) const { return parsed_.valid() && target_ == cached; }
  bool ParsingNew(const std::string& address) const {
    return parsed_.valid() && target_ == kNotCached && address_ == address;
  }

  // Waits for the running parse, if any, and puts its thread in the cache.
  // Rethrows what the parse threw; the cache then lacks that page's load.
  void JoinParsed() {
    if (!parsed_.valid()) return;
    ThreadRecord fresh = parsed_.get();
    if (target_ == kNotCached) {
      threads_.push_back(std::move(fresh));
      budget_.Replaced(0, RecordBytes(threads_.back()));
    } else {
      const size_t before = RecordBytes(threads_[target_]);
      TakeFreshLoad(threads_[target_], std::move(fresh));
      budget_.Replaced(before, RecordBytes(threads_[target_]));
    }
  }

 private:
  // The parse of a page that may pass the budget, on the calling thread; its
  // record joins the cache as a parse beside the next fetch would. False, the
  // page refused with its reason, when it passes a bound.
  bool ParseAtOnce(size_t cached, const std::string& address, std::optional<PostRecord>& latest) {
    ThreadRecord fresh;
    const PageFit fit =
        fresh.LoadFromBody(address.c_str(), fetched_, {kMaxNamesPerPost, budget_.Left()});
    if (fit != PageFit::kWithin) {
      ReportRefusedPage(
          address.c_str(),
          fit == PageFit::kTooManyNames
              ? "a post names more than " + std::to_string(kMaxNamesPerPost) + " characters"
              : "its posts would take the thread cache past " +
                    std::to_string(kMaxCacheRecordBytes >> 20) + " MiB");
      return false;
    }
    if (fresh.posts.empty()) {
      latest.reset();
    } else {
      latest = fresh.posts.back();
    }
    target_ = cached;
    address_ = address;
    parsed_ = std::async(std::launch::deferred,
                         [record = std::move(fresh)]() mutable { return std::move(record); });
    return true;
  }

  std::vector<ThreadRecord>& threads_;
  std::string fetched_;  // the fetch's body, before its parse starts
  std::string body_;     // the page being parsed
  size_t target_ = kNotCached;
  std::string address_;  // of the page being parsed
  std::future<ThreadRecord> parsed_;
  RecordBudget budget_;
};

enum class Step { kGoOn, kStop, kFailed };

// A cached thread is loaded again when forced or due; a failed load keeps the
// cached copy, which still takes part in the too-old test. A page without
// posts keeps the cached ones, which then stand for its latest post. The fetch
// may let an earlier thread join the cache: threads[index] is looked up anew.
Step VisitCached(std::vector<ThreadRecord>& threads, size_t index, int32_t cachedPosition,
                 const CounterOptions& options, bool forceReload, const char* proxy,
                 PageParses& parses) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  if (forceReload || options.NeedsReload(threads[index].loadTime, cachedPosition, now)) {
    const std::string url = threads[index].url;
    std::optional<PostRecord> latest;
    if (parses.Fetch(index, url, proxy, latest)) {
      std::printf("DONE\n");
      const PostRecord* stands = latest ? &*latest : LatestOf(threads[index]);
      return EndsWalk(stands, options) ? Step::kStop : Step::kGoOn;
    }
    EndFailedStep();
  } else {
    std::printf("USING CACHE\n");
  }
  return EndsWalk(LatestOf(threads[index]), options) ? Step::kStop : Step::kGoOn;
}

// A thread the cache lacks and cannot load fails the whole reload: the cache's
// loadTime then stays old, so the next timer tick tries again.
Step VisitNew(const std::string& address, const CounterOptions& options, const char* proxy,
              PageParses& parses) {
  std::optional<PostRecord> latest;
  if (!parses.Fetch(kNotCached, address, proxy, latest)) {
    EndFailedStep();
    return Step::kFailed;
  }
  std::printf("DONE\n");
  return EndsWalk(latest ? &*latest : nullptr, options) ? Step::kStop : Step::kGoOn;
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
    EndFailedStep();
    return false;
  }
  std::printf("DONE\n");
  std::printf("Found %d Velmora 06 related threads.\n", static_cast<int>(addresses.size()));
  std::printf("\nLoading threads:\n");

  PageParses parses(threads);
  int32_t cachedPosition = -1;
  for (const std::string& address : addresses) {
    std::printf("%s ...", address.c_str());
    // A thread is looked up and visited with its own page's parse joined, as
    // an index that lists a thread twice would have it.
    if (parses.ParsingNew(address)) parses.JoinParsed();
    const size_t cached = FindCached(threads, address);
    if (cached != kNotCached && parses.Parsing(cached)) parses.JoinParsed();
    Step step;
    if (cached != kNotCached) {
      step = VisitCached(threads, cached, ++cachedPosition, options, forceReload, proxy, parses);
    } else {
      step = VisitNew(address, options, proxy, parses);
    }
    if (step == Step::kFailed) {
      parses.JoinParsed();
      return false;
    }
    if (step == Step::kStop) break;
  }
  parses.JoinParsed();
  GetLocalTime(&loadTime);
  return true;
}
