// velmora-count against velmora-board-sim: the ranklist must equal the truth
// that the simulator derived from its own choices.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "files/output_file.h"
#include "tests/support/child_process.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/test_directory.h"
#include "tools/ranklist-check/ranklist_check.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs velmora-count as a child process against a simulator on loopback and judges it by its exit
// code, its stdout and the files it leaves. The simulator starts first, because its address goes
// into the counter's arguments; the ranklist and the simulator's truth file are then parsed and
// compared. RunCount serves the runs that end by themselves, while the watch test holds its
// ChildProcess directly so that it can signal it. All files go into dir_, which is new for each
// test because gtest builds a fixture object per test.
class CountAgainstSimTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs velmora-count to its end (bounded) and returns its exit code.
  int RunCount(const std::vector<std::string>& args, std::string* output = nullptr) {
    ChildProcess count(VELMORA_COUNT, args);
    // Stdout is read to its end before the wait, since a program stuck on a full pipe would never
    // end. If it is still running after both limits, Wait gives -1, which matches no exit code
    // expected here.
    const std::string printed = count.ReadAll(120s);
    if (output) *output = printed;
    return count.Wait(10s);
  }

  void ExpectRanklistEqualsTruth(const std::string& ranklist, const std::string& truthFile) {
    VoteCounts counted, truth;
    std::string error;
    // A failed ASSERT returns from this helper only, so the calling test goes on with its next
    // statement or case.
    ASSERT_TRUE(ReadRanklist(ranklist, &counted, &error)) << error;
    ASSERT_TRUE(ReadTruth(truthFile, &truth, &error)) << error;
    bool equal = false;
    const std::string report = CompareCounts(counted, truth, &equal);
    EXPECT_TRUE(equal) << report;
    // Equality on a day without valid votes would prove little, so the truth itself must hold
    // some.
    EXPECT_GT(truth.validVotes, 0) << "the simulated day should hold valid votes";
  }

  TestDirectory dir_{"e2e"};
};

// Both argument lists must describe the same rules, or the two counts differ rightly: where the
// simulator gets --count-max-names 8 and --no-count-name-list, the counter gets --max-names 8 and
// --no-name-list.
struct CountCase {
  const char* label;
  std::vector<std::string> simArgs;
  std::vector<std::string> countArgs;
};

TEST_F(CountAgainstSimTest, RanklistEqualsTruthForSeedsAndSettings) {
  const CountCase cases[] = {
      {"July, default limit 8, list used",
       {"--seed", "1", "--date", "2006/07/01"},
       {"--date", "2006/07/01"}},
      {"August, default limit 1, list used",
       {"--seed", "2", "--date", "2006/08/15"},
       {"--date", "2006/08/15"}},
      {"limit 8 without the list",
       {"--seed", "3", "--date", "2006/08/15", "--count-max-names", "8", "--no-count-name-list"},
       {"--date", "2006/08/15", "--max-names", "8", "--no-name-list"}},
      {"limit 1 with the list in March",
       {"--seed", "4", "--date", "2006/03/05", "--count-max-names", "1"},
       {"--date", "2006/03/05", "--max-names", "1"}},
      {"the day's list is missing",
       {"--seed", "5", "--date", "2006/07/02", "--missing-name-list", "--count-max-names", "1"},
       {"--date", "2006/07/02", "--max-names", "1"}},
      {"a larger day",
       {"--seed", "6", "--date", "2006/09/30", "--vote-threads", "10", "--posts-per-thread",
        "1000"},
       {"--date", "2006/09/30"}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string truth = Path("truth.json");
    std::vector<std::string> simArgs = c.simArgs;
    simArgs.insert(simArgs.end(), {"--truth", truth});
    // Lives for one turn of the loop, so each simulator is stopped before the next case starts its
    // own.
    BoardSimulator sim(simArgs);
    ASSERT_FALSE(sim.address().empty()) << "the simulator did not start";

    const std::string ranklist = Path("ranklist.html");
    std::vector<std::string> countArgs = c.countArgs;
    // One simulator serves both the board and the name list; the list's site is the same address
    // with a slash added.
    countArgs.insert(countArgs.end(), {"--board", sim.address(), "--name-list-site",
                                       sim.address() + "/", "--output", ranklist});
    std::string log;
    EXPECT_EQ(RunCount(countArgs, &log), 0) << log;
    EXPECT_TRUE(log.ends_with(kLoadingSucceeded))
        << "stdout is the job's log alone, its banner last\n"
        << log;
    ExpectRanklistEqualsTruth(ranklist, truth);
  }
}

TEST_F(CountAgainstSimTest, UnreachableBoardExitsOneAndStillWritesTheRanklist) {
  // Port 1 on loopback has no listener here.
  const std::string ranklist = Path("ranklist.html");
  std::string log;
  // Exit code 1 stands for the failed load; the ranklist must still be a readable file, with a
  // total of 0 votes.
  EXPECT_EQ(RunCount({"--board", "http://127.0.0.1:1", "--name-list-site", "http://127.0.0.1:1/",
                      "--output", ranklist, "--connect-timeout", "5"},
                     &log),
            1);
  EXPECT_NE(log.find(kLoadingFailed), std::string::npos) << log;
  VoteCounts counted;
  std::string error;
  ASSERT_TRUE(ReadRanklist(ranklist, &counted, &error)) << error;
  EXPECT_EQ(counted.totalVotes, 0);
}

TEST_F(CountAgainstSimTest, UnwritableOutputExitsTwo) {
  BoardSimulator sim({"--seed", "7"});
  ASSERT_FALSE(sim.address().empty());
  EXPECT_EQ(RunCount({"--board", sim.address(), "--name-list-site", sim.address() + "/", "--output",
                      Path("missing/ranklist.html")}),
            2);
  // The missing parent directory must not be created to make the output succeed.
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(CountAgainstSimTest, WatchWritesAfterItsFirstJobAndStopsOnSigterm) {
  const std::string truth = Path("truth.json");
  BoardSimulator sim({"--seed", "8", "--date", "2006/07/01", "--truth", truth});
  ASSERT_FALSE(sim.address().empty());
  const std::string ranklist = Path("ranklist.html");
  // With --watch the program runs until it is signalled, so RunCount would only reach its time
  // limits. Stderr is captured because the message awaited below goes there and must stay out of
  // stdout.
  ChildProcess count(VELMORA_COUNT,
                     {"--watch", "--date", "2006/07/01", "--board", sim.address(),
                      "--name-list-site", sim.address() + "/", "--output", ranklist},
                     ChildOptions::CapturingStderr());
  ASSERT_TRUE(count.WaitForStderr("Ranklist written to " + ranklist, 60s))
      << "no ranklist was written within the time limit";
  ExpectRanklistEqualsTruth(ranklist, truth);
  count.Signal(SIGTERM);
  // Exit code 0 shows that the program handled SIGTERM and ended by itself; death by the signal
  // would give -1. What it wrote stays in the pipe after its end, so the log can be read after
  // this wait.
  EXPECT_EQ(count.Wait(10s), 0);
  // stdout is the job's log alone, its banner last.
  const std::string log = count.ReadAll(5s);
  EXPECT_TRUE(log.ends_with(kLoadingSucceeded)) << log;
  EXPECT_EQ(log.find("Ranklist"), std::string::npos) << log;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(kTemporaryFilePrefix), std::string::npos)
        << "temporary file left: " << entry.path();
  }
}

}  // namespace
