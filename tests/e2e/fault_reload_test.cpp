// Reload jobs against velmora-board-sim while it injects faults: every job ends
// with its banner, the cache keeps what it had, no counted vote is lost, and
// the first reload after the fault clears gives the truth again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>

#include "board/env.h"
#include "board/page_fetcher.h"
#include "counting/reload_job.h"
#include "tests/support/child_process.h"
#include "tests/support/contest_options.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/output_capture.h"
#include "tests/support/test_env.h"
#include "tools/ranklist-check/ranklist_check.h"

namespace fs = std::filesystem;

namespace {

VoteCounts FromTally(const TallyResult& result) {
  VoteCounts counts;
  counts.totalVotes = result.totalVotes;
  counts.invalidTimeVotes = result.invalidTimeVotes;
  counts.repeatedCodeVotes = result.repeatedCodeVotes;
  counts.tooManyNamesVotes = result.tooManyNamesVotes;
  counts.validVotes = result.validVotes;
  for (const auto& [name, votes] : result.votesByName) counts.votesByName[name] = votes;
  return counts;
}

// The live state a front end keeps, handed to the reload job as the desktop
// and velmora-count hand it.
class LiveState {
 public:
  LiveState(Env& env, const CounterOptions& options) : env_(env), options_(options) {}

  // Runs one forced job on this thread; returns its log.
  std::string RunForcedJob() {
    g_reloadJobContext = {&env_, &options_, &lock_, &cache_, true, &busy_, &newData_, nullptr};
    busy_.store(true);
    StdoutCapture capture;
    ReloadThreadProc(nullptr);
    return capture.Finish();
  }

  VoteCounts Count() const {
    TallyResult result;
    cache_.Tally(result, options_, env_.clock);
    return FromTally(result);
  }

  const ThreadCache& cache() const { return cache_; }
  bool busy() const { return busy_.load(); }
  bool newData() const { return newData_.load(); }

 private:
  Env& env_;
  CounterOptions options_;
  std::mutex lock_;
  ThreadCache cache_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> newData_{false};
};

struct FaultCase {
  const char* fault;      // as the simulator's control endpoint takes it
  bool jobStillSucceeds;  // a cached thread that fails keeps its copy
};

TEST(FaultReload, CacheAndCountSurviveEveryFaultKind) {
  const FaultCase cases[] = {
      {"status 503 1.0 all", false}, {"status 404 1.0 threads", true}, {"stall 1.0 index", false},
      {"stall 1.0 threads", true},   {"reset 1.0 all", false},         {"reset 0.5 threads", true},
      {"trickle 1.0 threads", true},
  };
  const fs::path truthFile =
      fs::temp_directory_path() / ("velmora-fault-truth-" + std::to_string(getpid()) + ".json");
  BoardSimulator sim({"--seed", "11", "--date", "2006/07/01", "--vote-threads", "4",
                      "--posts-per-thread", "200", "--trickle-ms", "1", "--truth",
                      truthFile.string()});
  ASSERT_FALSE(sim.address().empty());
  Env env;
  PointAt(env, sim.address());
  env.limits = {5, 1};  // a stalled page fails after one second

  VoteCounts truth;
  std::string error;
  ASSERT_TRUE(ReadTruth(truthFile.string(), &truth, &error)) << error;
  fs::remove(truthFile);

  CounterOptions options = SimulatedDayOptions();
  LiveState live(env, options);
  ASSERT_NE(live.RunForcedJob().find(kLoadingSucceeded), std::string::npos);

  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.fault);
    bool equal = false;
    std::string report = CompareCounts(live.Count(), truth, &equal);
    ASSERT_TRUE(equal) << report;
    const ThreadCache before = live.cache();

    ASSERT_TRUE(sim.SetFault(c.fault));
    const std::string log = live.RunForcedJob();
    EXPECT_FALSE(live.busy());
    EXPECT_TRUE(live.newData());
    const std::string banner = c.jobStillSucceeds ? kLoadingSucceeded : kLoadingFailed;
    EXPECT_EQ(log.substr(log.size() - banner.size()), banner) << log;

    ASSERT_GE(live.cache().threads.size(), before.threads.size());
    for (size_t i = 0; i < before.threads.size(); ++i) {
      EXPECT_EQ(live.cache().threads[i].url, before.threads[i].url);
      EXPECT_EQ(live.cache().threads[i].posts.size(), before.threads[i].posts.size())
          << before.threads[i].url;
    }
    report = CompareCounts(live.Count(), truth, &equal);
    EXPECT_TRUE(equal) << "votes were lost during the fault\n" << report;

    ASSERT_TRUE(sim.SetFault("none"));
    EXPECT_NE(live.RunForcedJob().find(kLoadingSucceeded), std::string::npos);
    report = CompareCounts(live.Count(), truth, &equal);
    EXPECT_TRUE(equal) << "after the fault cleared\n" << report;
  }
}

}  // namespace
