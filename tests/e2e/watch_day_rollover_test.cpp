// velmora-count --watch without --date across midnight, its clock sped up 120
// times by libfaketime (a quarter of an hour passes in under 8 seconds): the
// first job after midnight counts the new day from an empty cache with the new
// day's name list, and while that day has not loaded the outputs keep the old
// day's last count.

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

nlohmann::json ReadJson(const fs::path& path) {
  return nlohmann::json::parse(ReadFileText(path), nullptr, /*allow_exceptions=*/false);
}

// The JSON output once it counts date (it is written after the ranklist, by a
// rename); null when it does not within the limit.
nlohmann::json WaitForJsonOf(const fs::path& path, const std::string& date) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    nlohmann::json doc = ReadJson(path);
    if (doc.is_object() && doc["contestDate"] == date) return doc;
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

TEST(WatchDayRollover, FirstJobAfterMidnightCountsTheNewDayAndAFailureKeepsTheOld) {
  const TestDirectory dir("rollover");
  const fs::path ranklist = dir / "ranklist.html";
  const fs::path json = dir / "result.json";

  BoardSimulator sim({"--seed", "11", "--date", "2006/03/05", "--vote-threads", "4"});
  ASSERT_FALSE(sim.address().empty());
  ChildOptions options = ChildOptions::CapturingStderr();
  options.environment = {"TZ=Asia/Tokyo", "LD_PRELOAD=" VELMORA_LIBFAKETIME,
                         "FAKETIME=@2006-03-05 23:58:00 x120"};
  // The time limits run 120 times fast as well: give them room.
  ChildProcess count(VELMORA_COUNT,
                     {"--watch", "--board", sim.address(), "--name-list-site", sim.address() + "/",
                      "--output", ranklist.string(), "--json", json.string(), "--connect-timeout",
                      "86400", "--stall-timeout", "86400", "--total-timeout", "86400"},
                     options);
  count.DiscardOutput();

  ASSERT_TRUE(count.WaitForStderr("Ranklist written to", 60s)) << count.StderrText();
  const nlohmann::json oldDay = WaitForJsonOf(json, "2006/03/05");
  ASSERT_FALSE(oldDay.is_null()) << count.StderrText();
  ASSERT_GT(oldDay["validVotes"].get<int>(), 0);
  const size_t oldThreads = oldDay["threads"].size();
  const std::string oldPage = ReadFileText(ranklist);

  // The new day's first job fails: the old day's count stays in place.
  ASSERT_TRUE(sim.SetFault("status 500 1 all"));
  ASSERT_TRUE(
      count.WaitForStderr("velmora-count: a new day: counting 2006/03/06 from this job on", 60s))
      << count.StderrText();
  ASSERT_TRUE(count.WaitForStderr("kept the old " + ranklist.string(), 60s)) << count.StderrText();
  EXPECT_EQ(ReadFileText(ranklist), oldPage);
  EXPECT_EQ(ReadJson(json)["contestDate"], "2006/03/05");

  // Once it loads, the outputs hold the new day: its own (missing) name list,
  // none of the old day's threads or votes.
  ASSERT_TRUE(sim.SetFault("none"));
  ASSERT_TRUE(count.WaitForStderr("Ranklist written to", 60s, /*times=*/2)) << count.StderrText();
  const nlohmann::json newDay = WaitForJsonOf(json, "2006/03/06");
  ASSERT_FALSE(newDay.is_null()) << count.StderrText();
  EXPECT_EQ(newDay["maxNamesPerVote"], 8);
  EXPECT_EQ(newDay["totalVotes"], 0);
  EXPECT_FALSE(newDay["nameListLoaded"].get<bool>());
  EXPECT_LT(newDay["threads"].size(), oldThreads) << "the old day's cache was kept";
  EXPECT_NE(count.StderrText().find("no name list for 03/06"), std::string::npos)
      << count.StderrText();
  EXPECT_NE(ReadFileText(ranklist), oldPage);

  count.Signal(SIGTERM);
  EXPECT_EQ(count.Wait(30s), 0);
}

}  // namespace
