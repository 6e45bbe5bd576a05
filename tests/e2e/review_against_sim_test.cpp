// The review against the simulator's own list of what it planted: over
// several seeds the planted patterns are found at suspicious or high, hardly
// an honest vote is, and no honest lookalike (a broadcast surge, a shared
// network, the favourite voted alone) stands at suspicious. And velmora-count
// against a live simulator: --watch says when a cluster first reaches high,
// and a dismissed cluster stays dismissed and counted across recounts.

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/review_figures.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

TEST(ReviewAgainstSimTest, PlantsAreFoundAndLookalikesStayBelowSuspicious) {
  ReviewFigures all;
  for (const uint64_t seed : {3, 8, 14, 21}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ReviewFigures day = ReviewSimDay(seed);
    EXPECT_EQ(day.lookalikesAtSuspicious, 0u);
    for (const auto& [kind, counts] : day.byKind) {
      EXPECT_GE(counts.first * 10, counts.second * 9)
          << kind << " " << counts.first << " of " << counts.second;
    }
    all.Add(day);
  }
  EXPECT_GE(all.plantedCaught * 100, all.plantedVotes * 95)
      << all.plantedCaught << " of " << all.plantedVotes;
  EXPECT_LE(all.honestFlagged * 100, all.honestVotes)
      << all.honestFlagged << " of " << all.honestVotes;
  EXPECT_EQ(all.byKind.size(), 5u);
}

// Rings that hide from the other patterns (spread over the day; with decoys
// dressed as a broadcast) are found, and the honest broadcast moment stays
// below suspicious, on days as large as the decoy ring needs.
TEST(ReviewAgainstSimTest, RingsAreFoundAndTheBroadcastMomentIsNot) {
  ReviewFigures all;
  for (const uint64_t seed : {3, 8, 14}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const ReviewFigures day = ReviewSimDay(seed, 16, 900, true);
    EXPECT_EQ(day.lookalikesAtSuspicious, 0u);
    all.Add(day);
  }
  for (const char* kind : {"spread-ring", "decoy-ring"}) {
    const auto [caught, planted] = all.byKind[kind];
    EXPECT_EQ(planted, 90u) << kind;
    EXPECT_GE(caught * 10, planted * 9) << kind << " " << caught << " of " << planted;
  }
  EXPECT_LE(all.honestFlagged * 500, all.honestVotes)
      << all.honestFlagged << " of " << all.honestVotes;
}

class ReviewCountTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  TestDirectory dir_{"review"};
};

// Two counts of one day with one cluster dismissed in a file: it keeps its id,
// shows as dismissed and keeps its votes in the cleaned count both times.
TEST_F(ReviewCountTest, DismissedClusterStaysDismissedAcrossRecounts) {
  BoardSimulator sim({"--seed", "5", "--date", "2006/07/01", "--plant-patterns"});
  ASSERT_FALSE(sim.address().empty());
  const std::vector<std::string> count = {
      "--date",   "2006/07/01",   "--board", sim.address(), "--name-list-site", sim.address() + "/",
      "--output", Path("r.html"), "--json",  Path("r.json")};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = count;
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess child(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    child.ReadAll(120s);
    EXPECT_EQ(child.Wait(10s), 0) << child.StderrText();
    return nlohmann::json::parse(ReadFileText(Path("r.json")))["review"];
  };
  const nlohmann::json first = run({});
  ASSERT_FALSE(first["clusters"].empty());
  const nlohmann::json& cluster = first["clusters"][0];
  ASSERT_EQ(cluster["level"], "high");
  const std::string id = cluster["id"];
  std::ofstream(Path("dismiss.txt")) << "# found innocent\n" << id << "  # reviewed\n";
  for (int recount = 0; recount < 2; ++recount) {
    const nlohmann::json again = run({"--dismiss", Path("dismiss.txt")});
    bool seen = false;
    for (const nlohmann::json& c : again["clusters"]) {
      if (c["id"] != id) continue;
      seen = true;
      EXPECT_EQ(c["dismissed"], true);
      EXPECT_EQ(c["posts"], cluster["posts"]);
    }
    EXPECT_TRUE(seen) << id;
    EXPECT_EQ(
        again["cleaned"]["removedVotes"].get<int>(),
        first["cleaned"]["removedVotes"].get<int>() - static_cast<int>(cluster["posts"].size()));
  }
  // A file that cannot be read is a usage error, said as such.
  ChildProcess missing(VELMORA_COUNT, {"--dismiss", Path("none.txt"), "--board", sim.address()},
                       ChildOptions::CapturingStderr());
  missing.ReadAll(30s);
  EXPECT_EQ(missing.Wait(10s), 2);
  EXPECT_NE(missing.StderrText().find("cannot read the --dismiss file"), std::string::npos)
      << missing.StderrText();
}

TEST_F(ReviewCountTest, WatchTellsWhenAClusterFirstReachesHigh) {
  BoardSimulator sim({"--seed", "5", "--date", "2006/07/01", "--plant-patterns"});
  ASSERT_FALSE(sim.address().empty());
  ChildProcess count(VELMORA_COUNT,
                     {"--watch", "--date", "2006/07/01", "--board", sim.address(),
                      "--name-list-site", sim.address() + "/", "--output", Path("r.html")},
                     ChildOptions::CapturingStderr());
  ASSERT_TRUE(count.WaitForStderr("velmora-count: counted ", 60s)) << count.StderrText();
  count.Signal(SIGTERM);
  EXPECT_EQ(count.Wait(10s), 0);
  const std::string log = count.ReadAll(5s);
  EXPECT_EQ(log.find("vote pattern"), std::string::npos) << "stdout carries the log alone";
  const std::string said = count.StderrText();
  for (const char* kind : {"one-identity", "burst", "same-ballot", "clockwork", "code-shape"}) {
    EXPECT_NE(said.find(std::string(" reached high: ") + kind + ", "), std::string::npos)
        << kind << "\n"
        << said;
  }
}

}  // namespace
