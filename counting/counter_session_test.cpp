#include "counting/counter_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "tests/support/contest_options.h"
#include "tests/support/fake_board.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/output_capture.h"
#include "tests/support/stalled_index.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;

// The condition is tested before the first look at the clock, and polling ends at its first true.
// A condition with a side effect, such as TakeNewData, therefore succeeds once per wait and its
// result is not lost.
template <typename Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

CounterOptions DayOptions() {
  CounterOptions options = ContestOn(2006, 3, 5);
  options.useNameList = false;
  return options;
}

// One thread with one post on the counted day: a successful load leaves exactly one thread in the
// live cache, which the size checks below rely on.
class CounterSessionTest : public testing::Test {
 protected:
  CounterSessionTest() {
    board_.SetIndex({"A"});
    board_.SetThread("A", {{"2006/03/05", "01:00:00"}});
  }
  FakeBoard board_;
};

// The job writes its flags and banner after clearing busy: an owner that frees
// the session as soon as it sees "not busy" must not race with it (the
// destructor joins). ThreadSanitizer checks this.
TEST_F(CounterSessionTest, SessionDestroyedRightAfterItsJobEnds) {
  StdoutCapture capture;
  int ended = 0;
  for (int i = 0; i < 20; ++i) {
    auto session = std::make_unique<CounterSession>(board_.env(), DayOptions());
    if (!session->StartReloadJob(true)) break;
    if (!WaitUntil([&] { return !session->IsBusy(); })) break;
    session.reset();
    ++ended;
  }
  const std::string log = capture.Finish();
  EXPECT_EQ(ended, 20);
  EXPECT_TRUE(log.ends_with(kLoadingSucceeded)) << log;
}

TEST_F(CounterSessionTest, TakeNewDataReturnsOnceTheJobHasWrittenItsBanner) {
  CounterSession session(board_.env(), DayOptions());
  StdoutCapture capture;
  ASSERT_TRUE(session.StartReloadJob(true));
  bool loaded = false;
  const bool taken = WaitUntil([&] { return session.TakeNewData(&loaded); });
  const std::string log = capture.Finish();
  ASSERT_TRUE(taken);
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(log.ends_with(kLoadingSucceeded)) << log;
  EXPECT_FALSE(session.TakeNewData(&loaded)) << "one job, one take";
  EXPECT_EQ(session.LiveCache().threads.size(), 1u);
}

TEST_F(CounterSessionTest, StartOverEmptiesTheCacheAndTakesTheNewOptions) {
  CounterSession session(board_.env(), DayOptions());
  StdoutCapture capture;
  ASSERT_TRUE(session.RunReloadJob(true));
  ASSERT_TRUE(session.StartReloadJob(true));
  ASSERT_TRUE(WaitUntil([&] { return !session.IsBusy(); }));
  capture.Finish();
  ASSERT_EQ(session.LiveCache().threads.size(), 1u);

  CounterOptions next = DayOptions();
  next.day = 6;
  next.maxNamesPerVote = 3;
  ASSERT_TRUE(session.StartOver(next));
  EXPECT_TRUE(session.LiveCache().threads.empty());
  EXPECT_EQ(session.CountedDate().day, 6);
  EXPECT_EQ(session.CopyOptions().maxNamesPerVote, 3);
  EXPECT_FALSE(session.TakeNewData(nullptr)) << "the old day's ended job is dropped with its cache";
  EXPECT_FALSE(session.IsReloadDue(LocalTimeNow())) << "the empty cache is as new as a fresh one";
}

// The session keeps the last index between its jobs, and a thread's
// validators live in the cache: a job after StartOver asks again for the
// index it kept, but for every thread in full.
TEST_F(CounterSessionTest, ThreadsLeaveWithTheirValidatorsAndTheIndexIsKept) {
  board_.SendValidators(true);
  CounterSession session(board_.env(), DayOptions());
  StdoutCapture capture;
  ASSERT_TRUE(session.RunReloadJob(true));
  ASSERT_TRUE(session.RunReloadJob(true));
  EXPECT_EQ(board_.NotModified(FakeBoard::kIndexPath), 1);
  EXPECT_EQ(board_.NotModified(FakeBoard::ThreadPath("A")), 1);

  board_.ResetRequests();
  ASSERT_TRUE(session.StartOver(DayOptions()));
  ASSERT_TRUE(session.RunReloadJob(true));
  capture.Finish();
  EXPECT_EQ(board_.NotModified(FakeBoard::kIndexPath), 1);
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::ThreadPath("A")), 0);
  ASSERT_EQ(session.LiveCache().threads.size(), 1u);
  EXPECT_EQ(session.LiveCache().threads[0].posts.size(), 1u);
}

// The job-end callback tells of each started job's end, by when the job is
// there to take, with its result.
TEST_F(CounterSessionTest, JobEndedRunsOnceAfterEachStartedJobHasEnded) {
  CounterSession session(board_.env(), DayOptions());
  std::atomic<int> jobsEnded{0};
  std::atomic<int> takenWhenTold{0};
  std::atomic<int> loadedWhenTold{0};
  session.SetJobCallbacks({nullptr, [&](const JobSummary& summary) {
                             // On the worker: the job's flags are final, though it
                             // has not been joined yet.
                             if (!session.IsBusy()) takenWhenTold.fetch_add(1);
                             if (summary.loadSucceeded) loadedWhenTold.fetch_add(1);
                             jobsEnded.fetch_add(1);
                           }});
  StdoutCapture capture;
  for (int job = 1; job <= 2; ++job) {
    SCOPED_TRACE(job);
    ASSERT_TRUE(session.StartReloadJob(true));
    ASSERT_TRUE(WaitUntil([&] { return jobsEnded.load() == job; }));
    EXPECT_TRUE(session.TakeNewData(nullptr));
  }
  EXPECT_TRUE(session.RunReloadJob(true));
  capture.Finish();
  EXPECT_EQ(jobsEnded.load(), 2) << "a job run on the owner's thread tells nobody";
  EXPECT_EQ(takenWhenTold.load(), 2);
  EXPECT_EQ(loadedWhenTold.load(), 2);
}

// Each failed fetch is told once its step's line has ended, and the job's
// summary carries the last cause and the longest Retry-After.
TEST(CounterSessionFailures, FailedFetchesAreToldAfterTheStepsLine) {
  LoopbackServer board;
  board.server().Get("/vote/subback.html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_header("Retry-After", "120");
  });
  board.server().Get("/a06/p0305.html",
                     [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  board.Start();
  Env env;
  PointAt(env, board.Url());
  CounterOptions options = DayOptions();
  options.useNameList = true;
  CounterSession session(env, options);
  std::vector<std::string> told;
  JobSummary summary;
  session.SetJobCallbacks({[&](const FetchFailure& failure) {
                             const std::string line = "told: " + FetchFailureText(failure) + "\n";
                             std::fputs(line.c_str(), stdout);
                             told.push_back(failure.url);
                           },
                           [&](const JobSummary& ended) { summary = ended; }});
  StdoutCapture capture;
  ASSERT_TRUE(session.StartReloadJob(true));
  ASSERT_TRUE(WaitUntil([&] { return session.TakeNewData(nullptr); }));
  const std::string log = capture.Finish();
  EXPECT_EQ(told, (std::vector<std::string>{board.Url("/a06/p0305.html"),
                                            board.Url("/vote/subback.html")}));
  EXPECT_NE(log.find("FAILED\ntold: cannot fetch " + board.Url("/a06/p0305.html") +
                     ": HTTP 404 Not Found\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("FAILED\ntold: cannot fetch " + board.Url("/vote/subback.html") +
                     ": HTTP 503 Service Unavailable\n"),
            std::string::npos)
      << log;
  EXPECT_FALSE(summary.loadSucceeded);
  EXPECT_EQ(summary.retryAfterSeconds, 120);
  EXPECT_EQ(summary.lastFailureCause, "HTTP 503 Service Unavailable");
}

// The recorder runs on the worker while the job still owns the live cache,
// once per successful load, and never after a failed one.
TEST_F(CounterSessionTest, RecorderSeesEachSuccessfulLoadBeforeTheJobEnds) {
  CounterSession session(board_.env(), DayOptions());
  std::atomic<int> recorded{0};
  std::atomic<bool> busyWhileRecorded{true};
  std::atomic<size_t> threadsSeen{0};
  std::atomic<int> maxNamesSeen{0};
  session.SetLoadRecorder([&](const CountedLoad& counted) {
    busyWhileRecorded = busyWhileRecorded && session.IsBusy();
    threadsSeen = counted.cache.threads.size();
    maxNamesSeen = counted.options.maxNamesPerVote;
    recorded.fetch_add(1);
  });
  session.UpdateOptions([](CounterOptions& o) { o.maxNamesPerVote = 7; });
  StdoutCapture capture;
  ASSERT_TRUE(session.StartReloadJob(true));
  bool loaded = false;
  ASSERT_TRUE(WaitUntil([&] { return session.TakeNewData(&loaded); }));
  EXPECT_TRUE(loaded);
  EXPECT_TRUE(session.RunReloadJob(true));

  board_.env().boardAddress = "http://127.0.0.1:1";  // nothing listens: the load fails
  EXPECT_FALSE(session.RunReloadJob(true));
  capture.Finish();
  EXPECT_EQ(recorded.load(), 2);
  EXPECT_TRUE(busyWhileRecorded.load());
  EXPECT_EQ(threadsSeen.load(), 1u);
  EXPECT_EQ(maxNamesSeen.load(), 7);
}

TEST(CounterSessionStop, StopJobEndsAStalledFetchAtOnceAndLeavesTheSessionUsable) {
  StalledIndex stalling;
  Env env;
  env.boardAddress = stalling.address();
  env.limits = {5, 60, 600};

  CounterSession session(env, DayOptions());
  StdoutCapture capture;
  ASSERT_TRUE(session.StartReloadJob(true));
  const bool requested = WaitUntil([&] { return stalling.requests() == 1; });
  const auto stopAt = std::chrono::steady_clock::now();
  session.StopJob();
  const auto stopTook = std::chrono::steady_clock::now() - stopAt;
  bool loaded = true;
  const bool taken = session.TakeNewData(&loaded);
  const std::string log = capture.Finish();

  ASSERT_TRUE(requested);
  EXPECT_LT(stopTook, 3s) << "the stop does not wait for the 60-second stall limit";
  EXPECT_FALSE(session.IsBusy());
  EXPECT_TRUE(taken);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(log.ends_with(kLoadingFailed)) << log;
  EXPECT_FALSE(env.FetchStopRequested()) << "the next job may fetch again";
}

// RequestStop does not wait: the stalled job ends soon after, as a failed
// job ends, told through jobEnded with its stop; the next job is free of it.
TEST(CounterSessionStop, RequestStopEndsAStalledJobWithoutWaitingForIt) {
  StalledIndex stalling;
  Env env;
  env.boardAddress = stalling.address();
  env.limits = {5, 60, 600};

  CounterSession session(env, DayOptions());
  std::atomic<int> ended{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> loaded{true};
  session.SetJobCallbacks({nullptr, [&](const JobSummary& summary) {
                             stopped = summary.stopped;
                             loaded = summary.loadSucceeded;
                             ended.fetch_add(1);
                           }});
  StdoutCapture capture;
  session.RequestStop();  // idle: nothing to stop, and nothing kept for later
  ASSERT_TRUE(session.StartReloadJob(true));
  const bool requested = WaitUntil([&] { return stalling.requests() == 1; });
  session.RequestStop();
  const bool endedSoon = WaitUntil([&] { return ended.load() == 1; }, 5s);
  const bool taken = WaitUntil([&] { return session.TakeNewData(nullptr); }, 5s);
  const bool stoppedFirst = stopped.load();
  const bool loadedFirst = loaded.load();
  // The next job fetches again: it reaches the board (which stalls again).
  ASSERT_TRUE(session.StartReloadJob(true));
  const bool fetchedAgain = WaitUntil([&] { return stalling.requests() == 2; }, 5s);
  session.StopJob();
  capture.Finish();

  ASSERT_TRUE(requested);
  EXPECT_TRUE(endedSoon) << "the stop waited for the 60-second stall limit";
  EXPECT_TRUE(taken);
  EXPECT_TRUE(stoppedFirst);
  EXPECT_FALSE(loadedFirst);
  EXPECT_TRUE(fetchedAgain) << "the stop of the last job held the next one";
}

// What both front ends print of a failed fetch: a url from the board's index
// and a cause quoting the server never bring a raw control byte along.
TEST(FetchFailureText, NamesTheAddressAndTheCauseWithControlBytesEscaped) {
  // Each control byte becomes four visible characters, so 0x1b prints as a backslash followed by
  // x1b, while the "[2J" after it is ordinary text and stays. The 503 and the -1 do not appear, as
  // only the url and the cause are used.
  EXPECT_EQ(FetchFailureText({"http://b/vote/1\x1b[2J/", "HTTP 503 Busy\x07", 503, -1}),
            "cannot fetch http://b/vote/1\\x1b[2J/: HTTP 503 Busy\\x07");
}

}  // namespace
