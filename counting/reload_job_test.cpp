#include "counting/reload_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>

#include "board/env.h"
#include "counting/name_list_loader.h"
#include "platform/worker_thread.h"
#include "tests/support/contest_options.h"
#include "tests/support/fake_board.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/output_capture.h"

namespace {

const SYSTEMTIME kNow = At(2006, 3, 5, 1, 2, 3);
const std::string kHeader = "---------------- 2006-03-05 01:02:03 ---------------\n";
const std::string kCounter = "  0K\b\b\b\b";
const std::vector<std::pair<std::string, std::string>> kRecent = {{"2006/03/05", "01:00:00"}};
const std::vector<std::pair<std::string, std::string>> kRecentTwice = {{"2006/03/05", "01:00:00"},
                                                                       {"2006/03/05", "01:01:00"}};
constexpr auto kDeadline = std::chrono::seconds(30);

// libcurl calls the progress callback a varying number of times; the pages here
// are below 512 bytes, so every call prints the same zero field.
std::string CollapseCounters(std::string log) {
  const std::string twice = kCounter + kCounter;
  for (size_t at = log.find(twice); at != std::string::npos; at = log.find(twice, at)) {
    log.erase(at, kCounter.size());
  }
  return log;
}

template <typename Condition>
bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kDeadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// What the dialog owns and hands to a job.
struct LiveState {
  CounterOptions options;
  std::mutex optionsLock;
  ThreadCache cache;
  std::atomic<bool> busy{false};
  std::atomic<bool> newData{false};
  WorkerThread worker;  // declared last: joined before the rest is destroyed

  LiveState() {
    options = ContestOn(2006, 3, 5);
    options.autoReloadNew = true;
    options.newThreadInterval = 15;
    options.oldThreadInterval = 30;
    // The day's list is in place, so the job loads no name list.
    options.nameListLoaded = true;
    options.nameListMonth = 3;
    options.nameListDay = 5;
  }

  // Fills the one context as the launcher does: only while no job runs.
  void Launch(Env& env, bool forceReload) {
    g_reloadJobContext = {&env, &options, &optionsLock, &cache, forceReload, &busy, &newData};
    newData.store(false);
    busy.store(true, std::memory_order_release);
  }
};

class ReloadJobTest : public testing::Test {
 protected:
  ReloadJobTest() : timeZone_("UTC0"), clock_(kNow) {
    board_.env().clock = clock_;
    board_.env().nameListSiteAddress = board_.Url("/");
    board_.SetIndex({"A", "B"});
    board_.SetThread("A", kRecent);
    board_.SetThread("B", kRecentTwice);
  }
  ~ReloadJobTest() override { g_reloadJobContext = {}; }

  // B is in the cache, loaded just now with one post; the board has two.
  static void CacheFreshB(LiveState& state, const FakeBoard& board) {
    ThreadRecord b;
    b.url = board.ThreadUrl("B");
    b.loaded = true;
    b.loadTime = kNow;
    b.ParsePosts({FakeBoard::PostLine(1, "2006/03/05", "01:00:00", "CCCCCCCC-DDDDDDD")});
    state.cache.threads.push_back(b);
  }

  // Runs one job on the test thread, as the worker would.
  unsigned RunJob(LiveState& state, bool forceReload) {
    state.Launch(board_.env(), forceReload);
    StdoutCapture capture;
    const unsigned exitCode = ReloadThreadProc(nullptr);
    log_ = CollapseCounters(capture.Finish());
    return exitCode;
  }

  // Starts a job on a real worker thread, as the front ends do.
  bool StartWorker(LiveState& state, bool forceReload) {
    state.Launch(board_.env(), forceReload);
    return state.worker.Start(&ReloadThreadProc, nullptr);
  }

  // Waits until the job's function has returned (the worker is joined).
  static bool AwaitJobEnd(std::unique_ptr<LiveState>& state) {
    const bool started = state->worker.Started();
    state->worker.Join();
    return started;
  }

  std::string IndexLine(const std::string& outcome) const {
    return "Loading thread list from " + board_.Url(FakeBoard::kIndexPath) + " ..." + kCounter +
           outcome;
  }
  std::string VisitLine(const std::string& key, const std::string& outcome) const {
    const bool fetched = outcome != "USING CACHE\n";
    return board_.ThreadUrl(key) + " ..." + (fetched ? kCounter : "") + outcome;
  }
  std::string CacheLines() const {
    return IndexLine("DONE\n") + "Found 2 Velmora 06 related threads.\n\nLoading threads:\n" +
           VisitLine("A", "DONE\n") + VisitLine("B", "USING CACHE\n");
  }

  ScopedTimeZone timeZone_;
  FixedLocalClock clock_;
  FakeBoard board_;
  std::string log_;
};

TEST_F(ReloadJobTest, WholeJobTranscript) {
  LiveState state;
  CacheFreshB(state, board_);

  EXPECT_EQ(RunJob(state, false), 0u);

  EXPECT_EQ(kHeader.size(), 53u);
  EXPECT_EQ(log_, kHeader + CacheLines() + kLoadingSucceeded);
  EXPECT_FALSE(state.busy.load());
  EXPECT_TRUE(state.newData.load());
  ASSERT_EQ(state.cache.threads.size(), 2u);
  EXPECT_EQ(state.cache.threads[1].url, board_.ThreadUrl("A"));
  EXPECT_EQ(state.cache.loadTime, kNow);
}

TEST_F(ReloadJobTest, UnreachableNameListDoesNotStopTheJob) {
  LiveState state;
  CacheFreshB(state, board_);
  state.options.nameListLoaded = false;

  EXPECT_EQ(RunJob(state, false), 0u);

  EXPECT_EQ(log_, kHeader + "Loading name list:\n" + NameListPageAddress(board_.env(), 3, 5) +
                      " ..." + kCounter + "FAILED\n\n" + CacheLines() + kLoadingSucceeded);
  EXPECT_FALSE(state.options.nameListLoaded);
  EXPECT_EQ(board_.Requests("/a06/p0305.html"), 1);
}

TEST_F(ReloadJobTest, FailedLoadStillClearsBusyAndFlagsNewData) {
  board_.RemovePage(FakeBoard::kIndexPath);
  LiveState state;

  EXPECT_EQ(RunJob(state, true), 0u);

  EXPECT_EQ(log_, kHeader + IndexLine("FAILED\n") + kLoadingFailed);
  EXPECT_FALSE(state.busy.load());
  EXPECT_TRUE(state.newData.load());
}

TEST_F(ReloadJobTest, FailingNewThreadGivesFailureBanner) {
  board_.RemovePage(FakeBoard::ThreadPath("A"));
  LiveState state;

  RunJob(state, false);

  EXPECT_TRUE(log_.ends_with(VisitLine("A", "FAILED\n") + kLoadingFailed));
  EXPECT_FALSE(state.busy.load());
  EXPECT_TRUE(state.newData.load());
}

// The cache load works from a copy of the settings; the live list stays as it
// was, whether the load succeeds or fails.
TEST_F(ReloadJobTest, LiveListStaysInPlaceWhateverTheLoad) {
  const std::vector<NameGroup> list = {{{"<<a@x>>", "<<b@y>>"}, "First"}, {{"<<c@z>>"}, "Second"}};
  for (const bool indexServed : {true, false}) {
    SCOPED_TRACE(indexServed ? "load succeeds" : "index fails");
    if (!indexServed) board_.RemovePage(FakeBoard::kIndexPath);
    LiveState state;
    state.options.groups = list;

    RunJob(state, false);

    EXPECT_EQ(log_.ends_with(kLoadingSucceeded), indexServed);
    ASSERT_EQ(state.options.groups.size(), list.size());
    for (size_t g = 0; g < list.size(); ++g) {
      EXPECT_EQ(state.options.groups[g].title, list[g].title);
      EXPECT_EQ(state.options.groups[g].names, list[g].names);
    }
  }
}

// A clock whose reading fails once the header is written.
std::atomic<int> g_clockReadings{0};
SYSTEMTIME ClockFailingAfterHeader() {
  if (g_clockReadings++ > 0) throw std::invalid_argument("clock out of order");
  return kNow;
}

TEST_F(ReloadJobTest, ExceptionDuringLoadEndsAsFailedLoad) {
  board_.SetIndex({"A"});
  LiveState state;
  const SYSTEMTIME before = state.cache.loadTime;
  g_clockReadings = 0;
  board_.env().clock = &ClockFailingAfterHeader;

  EXPECT_EQ(RunJob(state, false), 0u);

  EXPECT_TRUE(log_.starts_with(kHeader));
  // The clock is first read again when A's page has been parsed, to stamp its
  // record; the parse's exception reaches the walk when the page joins.
  EXPECT_TRUE(log_.ends_with(board_.ThreadUrl("A") +
                             " ...  0K\b\b\b\bDONE\n\nReload stopped: clock out of order\n" +
                             kLoadingFailed))
      << log_;
  EXPECT_FALSE(state.busy.load());
  EXPECT_TRUE(state.newData.load());
  EXPECT_EQ(state.cache.loadTime, before);
}

struct ForceCase {
  const char* label;
  bool forceReload;
  int requestsOfB;
};
void PrintTo(const ForceCase& c, std::ostream* os) {
  *os << c.label;
}

class ForceReloadTest : public ReloadJobTest, public testing::WithParamInterface<ForceCase> {};

TEST_P(ForceReloadTest, FreshCachedThreadReloadedOnlyWhenForced) {
  const ForceCase& c = GetParam();
  LiveState state;
  CacheFreshB(state, board_);

  RunJob(state, c.forceReload);

  EXPECT_EQ(board_.Requests(FakeBoard::ThreadPath("B")), c.requestsOfB);
  EXPECT_EQ(state.cache.threads[0].posts.size(), c.forceReload ? 2u : 1u);
  EXPECT_TRUE(log_.ends_with(kLoadingSucceeded));
}

INSTANTIATE_TEST_SUITE_P(Launchers, ForceReloadTest,
                         testing::Values(ForceCase{"ReloadNow", true, 1},
                                         ForceCase{"Timer", false, 0}),
                         [](const testing::TestParamInfo<ForceCase>& info) {
                           return std::string(info.param.label);
                         });

// The dialog's side of the handoff: poll busy with acquire ordering, then read
// the live cache that the worker wrote.
TEST_F(ReloadJobTest, WorkerHandsCacheOverThroughBusyFlag) {
  auto state = std::make_unique<LiveState>();
  CacheFreshB(*state, board_);
  StdoutCapture capture;

  ASSERT_TRUE(StartWorker(*state, false));
  const bool cleared = WaitUntil([&] { return !state->busy.load(std::memory_order_acquire); });
  size_t threads = 0;
  std::string secondUrl;
  size_t secondPosts = 0;
  SYSTEMTIME cacheLoadTime;
  if (cleared) {
    threads = state->cache.threads.size();
    if (threads == 2) {
      secondUrl = state->cache.threads[1].url;
      secondPosts = state->cache.threads[1].posts.size();
    }
    cacheLoadTime = state->cache.loadTime;
  }
  const bool ended = AwaitJobEnd(state);
  const std::string log = CollapseCounters(capture.Finish());

  ASSERT_TRUE(cleared) << "the job never cleared busy";
  ASSERT_TRUE(ended) << "the job never ended";
  EXPECT_EQ(threads, 2u);
  EXPECT_EQ(secondUrl, board_.ThreadUrl("A"));
  EXPECT_EQ(secondPosts, 1u);
  EXPECT_EQ(cacheLoadTime, kNow);
  EXPECT_TRUE(state->newData.load());
  EXPECT_EQ(log, kHeader + CacheLines() + kLoadingSucceeded);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The second job is launched as soon as the first cleared busy, while the first
// may still be writing its banner: each works from the context it was given.
TEST_F(ReloadJobTest, SecondJobRightAfterFirstUsesItsOwnContext) {
  auto first = std::make_unique<LiveState>();
  auto second = std::make_unique<LiveState>();
  CacheFreshB(*first, board_);
  CacheFreshB(*second, board_);
  StdoutCapture capture;

  ASSERT_TRUE(StartWorker(*first, false));
  const bool firstCleared = WaitUntil([&] { return !first->busy.load(std::memory_order_acquire); });
  const bool secondStarted = firstCleared && StartWorker(*second, true);
  const bool secondCleared =
      secondStarted && WaitUntil([&] { return !second->busy.load(std::memory_order_acquire); });
  const bool firstEnded = AwaitJobEnd(first);
  const bool secondEnded = secondStarted && AwaitJobEnd(second);
  const std::string log = capture.Finish();
  ASSERT_TRUE(firstCleared && firstEnded);
  ASSERT_TRUE(secondCleared && secondEnded);

  // Only the forced second job reloads its fresh B.
  EXPECT_EQ(board_.Requests(FakeBoard::ThreadPath("B")), 1);
  EXPECT_EQ(board_.Requests(FakeBoard::ThreadPath("A")), 2);
  EXPECT_EQ(first->cache.threads[0].posts.size(), 1u);
  EXPECT_EQ(second->cache.threads[0].posts.size(), 2u);
  for (LiveState* state : {first.get(), second.get()}) {
    EXPECT_EQ(state->cache.threads.size(), 2u);
    EXPECT_TRUE(state->newData.load());
    EXPECT_FALSE(state->busy.load());
  }
  EXPECT_EQ(Occurrences(log, kHeader), 2u);
  EXPECT_EQ(Occurrences(log, kLoadingSucceeded), 2u);
}

}  // namespace
