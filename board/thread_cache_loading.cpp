// The walk over the index, newest thread first. A cached thread is found by
// its index, not by pointer: appending a new thread may move the others.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "board/env.h"
#include "board/escaped_text.h"
#include "board/page_fetcher.h"
#include "board/quoted_text.h"
#include "board/record_budget.h"
#include "board/thread_index.h"
#include "counting/records.h"

namespace {

constexpr size_t kNotCached = static_cast<size_t>(-1);
// Cached positions below this follow the new-thread settings.
constexpr int32_t kLatestThreadCount = 2;

// The first cached thread of each address, found in constant time, so that a
// walk over an index of N threads costs time in proportion to N. It follows
// the cache as the walk appends threads; a thread loaded again keeps its
// address.
class CachedThreads {
 public:
  explicit CachedThreads(const std::vector<ThreadRecord>& threads) {
    positions_.reserve(threads.size());
    for (size_t i = 0; i < threads.size(); ++i) positions_.try_emplace(threads[i].url, i);
  }
  // The position of the first cached thread with url; kNotCached when none.
  size_t Find(const std::string& url) const {
    const auto found = positions_.find(url);
    return found == positions_.end() ? kNotCached : found->second;
  }
  // threads gained its last thread.
  void Appended(const std::vector<ThreadRecord>& threads) {
    positions_.try_emplace(threads.back().url, threads.size() - 1);
  }

 private:
  std::unordered_map<std::string, size_t> positions_;
};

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
  cached.chatterSeconds = std::move(fresh.chatterSeconds);
  cached.loadTime = fresh.loadTime;
  cached.validators = std::move(fresh.validators);
}

// A board answers a thread that has fallen off with an ordinary page that
// holds no post, and a cut answer can look the same: a reload never empties a
// cached thread. Its posts stay, with the validators of the page they came
// from, it counts as loaded now (so the policy does not fetch it at every
// tick), and stderr says so; stdout's log is unchanged. A page with fewer
// posts than before is taken as it is.
void TakeFreshLoad(ThreadRecord& cached, ThreadRecord&& fresh) {
  if (fresh.posts.empty() && !cached.posts.empty()) {
    cached.loadTime = fresh.loadTime;
    std::fprintf(stderr, "Kept the %zu cached vote posts of %s: its page now shows none.\n",
                 cached.posts.size(), EscapeControlBytes(cached.url).c_str());
    return;
  }
  ReplaceLoadedParts(cached, std::move(fresh));
}

// The parses of the pages fetched last, run beside the next pages' fetches on
// the load's one parse worker: the walk goes on from each page's latest post
// alone, read at once from the end of the page, and the parsed threads join
// the cache in the walk's order. Up to kPagesInFlight pages wait or are in
// parse, so that one slow parse (a busy machine, a page of many names) does
// not hold the next fetch; the fetches stay one at a time on the calling
// thread. The worker starts with the first page to parse; with no thread to
// be had, each page is parsed on the calling thread when it joins.
//
// Every page is parsed within the reload's record budget (board/record_budget.h).
// A page whose record surely fits beside the cache and the pages in flight is
// parsed beside the next fetches as above; any other is parsed at once, once
// every page before it has joined, counting what it stores, and refused like
// a failed fetch when it passes a bound.
class PageParses {
 public:
  PageParses(const Env& env, std::vector<ThreadRecord>& threads)
      : env_(env), threads_(threads), cached_(threads), budget_(threads) {}
  // Waits for the page in parse and ends the worker; the records of pages not
  // joined are dropped (the walk failed or threw, and the cache keeps the
  // threads that had joined it).
  ~PageParses() {
    {
      std::unique_lock lock(lock_);
      changed_.wait(lock, [this] { return !InParse(); });
      ending_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  PageParses(const PageParses&) = delete;
  PageParses& operator=(const PageParses&) = delete;

  // Fetches the page of threads[cached] (kNotCached: a thread new to the
  // cache, at address; a cached thread that holds validators is asked for only
  // if its page has changed) and starts its parse; the page's latest post goes
  // to latest, left empty when the page holds none. kNotModified: nothing to
  // parse, and the cached thread counts as loaded now. Pages parsed meanwhile
  // join the cache first.
  FetchOutcome Fetch(size_t cached, const std::string& address, const char* proxy,
                     std::optional<PostRecord>& latest) {
    const PageValidators none;
    const PageValidators& held = cached == kNotCached ? none : threads_[cached].validators;
    PageValidators validators;
    std::string body = TakeSpareBuffer();
    const FetchOutcome outcome =
        FetchPageIntoIfChanged(env_, address.c_str(), held, body, validators, proxy);
    if (outcome == FetchOutcome::kNotModified) {
      latest.reset();
      threads_[cached].loadTime = env_.Now();
    }
    if (outcome != FetchOutcome::kFetched) {
      if (body.capacity() <= kKeptBodyCapacity) spare_.push_back(std::move(body));
      return outcome;
    }
    JoinParsed();
    const size_t most = RecordBudget::MostUncounted(body.size(), address.size());
    if (!RecordBudget::FitsUncounted(body.size(), address.size(), LeftBesidePagesInFlight())) {
      JoinAll();
      return ParseAtOnce(cached, address, std::move(body), std::move(validators), latest);
    }
    if (pages_.size() >= kPagesInFlight) JoinOldest();
    PostRecord last;
    if (ThreadRecord::FindLastPost(body, last)) {
      latest = std::move(last);
    } else {
      latest.reset();
    }
    Page page;
    page.body = std::move(body);
    page.target = cached;
    page.address = address;
    page.validators = std::move(validators);
    page.most = most;
    inFlightMost_ += most;
    Hand(std::move(page));
    return outcome;
  }

  // The position of the first cached thread with address (kNotCached: none),
  // with the threads joined so far.
  size_t FindCached(const std::string& address) const { return cached_.Find(address); }

  // Whether a page waiting or in parse is that of threads[cached], or that of
  // the new thread at address.
  bool Parsing(size_t cached) const {
    return std::any_of(pages_.begin(), pages_.end(),
                       [cached](const Page& page) { return page.target == cached; });
  }
  bool ParsingNew(const std::string& address) const {
    return std::any_of(pages_.begin(), pages_.end(), [&address](const Page& page) {
      return page.target == kNotCached && page.address == address;
    });
  }

  // Puts the threads of the pages parsed so far in the cache, in the walk's
  // order, without waiting.
  void JoinParsed() {
    while (!pages_.empty() && Done(pages_.front())) JoinOldest();
  }
  // Waits for every page handed and puts their threads in the cache.
  void JoinAll() {
    while (!pages_.empty()) JoinOldest();
  }

 private:
  static constexpr size_t kPagesInFlight = 2;
  // A joined page's buffer is kept for the next fetches up to this size; a
  // page near the cap gives its memory back.
  static constexpr size_t kKeptBodyCapacity = size_t{4} << 20;

  enum class State { kWaiting, kInParse, kDone };
  struct Page {
    std::string body;
    size_t target = kNotCached;  // where its thread goes
    std::string address;
    PageValidators validators;
    size_t most = 0;  // the most its record can take, held back from the budget until it joins
    // The worker's, under lock_ until kDone:
    State state = State::kWaiting;
    std::optional<ThreadRecord> result;  // none until parsed
    std::exception_ptr error;
  };

  bool Done(const Page& page) {
    std::lock_guard lock(lock_);
    return page.state == State::kDone;
  }
  bool InParse() const {
    return std::any_of(pages_.begin(), pages_.end(),
                       [](const Page& page) { return page.state == State::kInParse; });
  }

  // A fetch's body buffer, with the storage of a page joined before.
  std::string TakeSpareBuffer() {
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }

  // Waits for the oldest page's parse and puts its thread in the cache.
  // Rethrows what the parse threw; the cache then lacks that page's load.
  void JoinOldest() {
    Page& page = pages_.front();
    // No worker: the page is parsed here (one parsed at once is done already).
    if (!worker_.joinable() && page.state == State::kWaiting) Parse(page);
    std::optional<ThreadRecord> fresh;
    std::exception_ptr error;
    {
      std::unique_lock lock(lock_);
      changed_.wait(lock, [&page] { return page.state == State::kDone; });
      fresh = std::move(page.result);
      error = page.error;
    }
    PageValidators validators = std::move(page.validators);
    const size_t target = page.target;
    const size_t most = page.most;
    if (page.body.capacity() <= kKeptBodyCapacity) spare_.push_back(std::move(page.body));
    {
      std::lock_guard lock(lock_);
      pages_.pop_front();
    }
    inFlightMost_ -= most;
    if (error) std::rethrow_exception(error);
    fresh->validators = std::move(validators);
    if (target == kNotCached) {
      threads_.push_back(std::move(*fresh));
      cached_.Appended(threads_);
      budget_.Replaced(0, RecordBytes(threads_.back()));
    } else {
      const size_t before = RecordBytes(threads_[target]);
      TakeFreshLoad(threads_[target], std::move(*fresh));
      budget_.Replaced(before, RecordBytes(threads_[target]));
    }
  }

  // What one more record may take beside the cache and the pages in flight.
  size_t LeftBesidePagesInFlight() const {
    const size_t left = budget_.Left();
    return left > inFlightMost_ ? left - inFlightMost_ : 0;
  }

  // The parse of a page that may pass the budget, on the calling thread, with
  // no page in flight; its record joins the cache as a parse beside the next
  // fetch would. kFailed, the page refused with its reason, when it passes a
  // bound.
  FetchOutcome ParseAtOnce(size_t cached, const std::string& address, std::string body,
                           PageValidators validators, std::optional<PostRecord>& latest) {
    ThreadRecord fresh;
    const PageFit fit =
        fresh.LoadFromBody(address.c_str(), body, {kMaxNamesPerPost, budget_.Left()}, env_.clock);
    if (body.capacity() <= kKeptBodyCapacity) spare_.push_back(std::move(body));
    if (fit != PageFit::kWithin) {
      ReportRefusedPage(
          address.c_str(),
          fit == PageFit::kTooManyNames
              ? "a post names more than " + std::to_string(kMaxNamesPerPost) + " characters"
              : "its posts would take the thread cache past " +
                    std::to_string(kMaxCacheRecordBytes >> 20) + " MiB");
      return FetchOutcome::kFailed;
    }
    if (fresh.posts.empty()) {
      latest.reset();
    } else {
      latest = fresh.posts.back();
    }
    Page page;
    page.target = cached;
    page.address = address;
    page.validators = std::move(validators);
    page.state = State::kDone;
    page.result = std::move(fresh);
    {
      std::lock_guard lock(lock_);
      pages_.push_back(std::move(page));
    }
    return FetchOutcome::kFetched;
  }

  // Gives a page to the worker, started with the first page.
  void Hand(Page page) {
    {
      std::lock_guard lock(lock_);
      pages_.push_back(std::move(page));
    }
    if (!worker_.joinable() && !noWorker_) {
      try {
        worker_ = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        noWorker_ = true;
      }
    }
    changed_.notify_all();
  }

  void Work() {
    for (;;) {
      Page* page = nullptr;
      {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] {
          if (ending_) return true;
          for (Page& waiting : pages_) {
            if (waiting.state == State::kWaiting) {
              page = &waiting;
              return true;
            }
          }
          return false;
        });
        if (ending_) return;
        page->state = State::kInParse;
      }
      Parse(*page);
    }
  }

  // Parses page into its result and tells the walk. Only the page's body and
  // address are read, which the walk leaves alone until the page is done.
  void Parse(Page& page) {
    std::optional<ThreadRecord> fresh;
    std::exception_ptr error;
    try {
      fresh.emplace().LoadFromBody(page.address.c_str(), page.body, env_.clock);
    } catch (...) {
      error = std::current_exception();
      fresh.reset();
    }
    {
      std::lock_guard lock(lock_);
      page.result = std::move(fresh);
      page.error = error;
      page.state = State::kDone;
    }
    changed_.notify_all();
  }

  const Env& env_;
  std::vector<ThreadRecord>& threads_;
  CachedThreads cached_;
  std::deque<Page> pages_;          // handed, in the walk's order; grown and shrunk under lock_
  std::vector<std::string> spare_;  // buffers of pages joined, for the next fetches
  std::thread worker_;
  bool noWorker_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  bool ending_ = false;  // under lock_
  RecordBudget budget_;
  size_t inFlightMost_ = 0;  // the most the records of the pages in flight can take
};

enum class Step { kGoOn, kStop, kFailed };

// A cached thread is loaded again when forced or due; a failed load keeps the
// cached copy, which still takes part in the too-old test. A page without
// posts keeps the cached ones, which then stand for its latest post. The fetch
// may let an earlier thread join the cache: threads[index] is looked up anew.
Step VisitCached(const Env& env, std::vector<ThreadRecord>& threads, size_t index,
                 int32_t cachedPosition, const CounterOptions& options, bool forceReload,
                 const char* proxy, PageParses& parses) {
  const SYSTEMTIME now = env.Now();
  if (forceReload || options.NeedsReload(threads[index].loadTime, cachedPosition, now)) {
    const std::string url = threads[index].url;
    std::optional<PostRecord> latest;
    if (parses.Fetch(index, url, proxy, latest) != FetchOutcome::kFailed) {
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
  if (parses.Fetch(kNotCached, address, proxy, latest) == FetchOutcome::kFailed) {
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

bool ThreadCache::Load(const Env& env, CounterOptions options, bool forceReload,
                       KeptThreadIndex* lastIndex) {
  const std::optional<std::string> proxyText = options.GetProxy();
  const char* proxy = ProxyArgument(proxyText);

  std::printf("Loading thread list from %s ...",
              EscapeControlBytes(ThreadIndexAddress(env)).c_str());
  std::vector<std::string> addresses;
  std::vector<std::string> titles;
  std::vector<std::string> skipped;
  const bool indexRead = lastIndex
                             ? LoadThreadIndex(env, addresses, proxy, *lastIndex, &titles, &skipped)
                             : LoadThreadIndex(env, addresses, proxy, &titles, &skipped);
  if (!indexRead) {
    EndFailedStep();
    return false;
  }
  std::printf("DONE\n");
  // After the step's line has ended, so that on a terminal the two never
  // split each other.
  for (const std::string& key : skipped) {
    std::fprintf(stderr, "Skipped a thread of the index: its key \"%s\" forms no address.\n",
                 EscapeControlBytes(QuotedText(key)).c_str());
  }
  std::printf("Found %d Velmora 06 related threads.\n", static_cast<int>(addresses.size()));
  std::printf("\nLoading threads:\n");

  PageParses parses(env, threads);
  int32_t cachedPosition = -1;
  for (const std::string& address : addresses) {
    std::printf("%s ...", EscapeControlBytes(address).c_str());
    // A thread is looked up and visited with its own page's parse joined, as
    // an index that lists a thread twice would have it.
    if (parses.ParsingNew(address)) parses.JoinAll();
    const size_t cached = parses.FindCached(address);
    if (cached != kNotCached && parses.Parsing(cached)) parses.JoinAll();
    Step step;
    if (cached != kNotCached) {
      step =
          VisitCached(env, threads, cached, ++cachedPosition, options, forceReload, proxy, parses);
    } else {
      step = VisitNew(address, options, proxy, parses);
    }
    if (step == Step::kFailed) {
      parses.JoinAll();
      return false;
    }
    if (step == Step::kStop) break;
  }
  parses.JoinAll();
  // Titles are set once no parse runs: a worker may hold a record until then.
  for (size_t i = 0; i < addresses.size() && i < titles.size(); ++i) {
    const size_t cached = parses.FindCached(addresses[i]);
    if (cached != kNotCached) threads[cached].title = titles[i];
  }
  loadTime = env.Now();
  return true;
}
