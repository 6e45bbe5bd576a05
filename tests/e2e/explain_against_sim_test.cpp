// The outputs that explain a count, against the simulator's own choices:
// every post the simulator planted reaches the audit with the verdict its
// truth expects (several seeds, in process, from the simulator's rendered
// pages); velmora-count's ranklist and log are the same with and without the
// new outputs; the JSON reads back equal to the truth; the CSV reads back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "board/thread_index.h"
#include "counting/name_list_loader.h"
#include "counting/records.h"
#include "counting/vote_audit.h"
#include "tests/e2e/sim_day_cache.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/test_directory.h"
#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/ground_truth.h"
#include "tools/board-sim/page_layout.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string_view Name(boardsim::Verdict v) {
  return boardsim::VerdictName(v);
}

// The simulator's verdict for what the audit says of a post.
boardsim::Verdict AsSim(VoteVerdict v) {
  switch (v) {
    case VoteVerdict::kValid:
      return boardsim::Verdict::kValid;
    case VoteVerdict::kRepeatedCode:
      return boardsim::Verdict::kRepeatedCode;
    case VoteVerdict::kInvalidTime:
      return boardsim::Verdict::kInvalidTime;
    case VoteVerdict::kTooManyNames:
      return boardsim::Verdict::kTooManyNames;
    case VoteVerdict::kThreadSkipped:
      return boardsim::Verdict::kNotCounted;
  }
  return boardsim::Verdict::kNotVote;
}

struct SimCase {
  uint64_t seed;
  boardsim::CivilDate date;
  int limit;
  bool useList;
};

// The near miss a planted kind must leave, if any.
std::optional<NearMissKind> MissOfPlant(const std::string& kind) {
  if (kind.starts_with("short-code")) return NearMissKind::kShortCode;
  if (kind.starts_with("long-code")) return NearMissKind::kLongCode;
  if (kind == "stamp-without-seconds") return NearMissKind::kPostTimeUnread;
  if (kind == "only-name-without-at-sign") return NearMissKind::kNameWithoutAtSign;
  if (kind == "only-name-broken-by-break") return NearMissKind::kNameBrokenByBreak;
  if (kind == "only-name-unclosed") return NearMissKind::kNameUnclosed;
  if (kind == "only-name-in-full-width-brackets") return NearMissKind::kNameFullWidthBrackets;
  if (kind == "only-name-in-plain-brackets") return NearMissKind::kNameUnescapedBrackets;
  if (kind == "brackets-without-dash" || kind == "dash-after-brackets") {
    return NearMissKind::kBracketsWithoutCode;
  }
  return std::nullopt;
}

TEST(ExplainAgainstSimTest, PlantedPostsReachTheAuditWithTheTruthsVerdict) {
  const SimCase cases[] = {
      {1, {2006, 7, 1}, 8, true},
      {2, {2006, 8, 15}, 1, true},
      {3, {2006, 8, 15}, 8, false},
      {11, {2006, 3, 5}, 1, true},
  };
  for (const SimCase& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    boardsim::GeneratorOptions generator;
    generator.seed = c.seed;
    generator.date = c.date;
    const boardsim::SimDay day = boardsim::GenerateDay(generator);
    const boardsim::Truth truth = boardsim::DeriveTruth(day, {c.limit, c.useList});

    // The cache as a reload would leave it.
    const SimDayCache d = CacheOfSimDay(day, c.limit, c.useList);
    const ThreadCache& cache = d.cache;
    const CounterOptions& options = d.options;
    const std::vector<size_t>& simThreadOf = d.simThreadOf;

    TallyResult result;
    VoteAudit audit;
    cache.Tally(result, options, LocalTimeNow, &audit);
    EXPECT_EQ(result.validVotes, truth.validVotes);

    // What the audit says of each (sim thread, post index).
    std::map<std::pair<size_t, size_t>, boardsim::Verdict> said;
    for (const PostVerdict& v : audit.Posts()) {
      const int32_t number = cache.threads[v.thread].posts[v.post].number;
      said[{simThreadOf[v.thread], static_cast<size_t>(number - 1)}] = AsSim(v.verdict);
    }
    for (size_t i = 0; i < cache.threads.size(); ++i) {
      if (audit.Threads()[i].status == ThreadStatus::kCounted) continue;
      for (const PostRecord& post : cache.threads[i].posts) {
        said[{simThreadOf[i], static_cast<size_t>(post.number - 1)}] =
            boardsim::Verdict::kNotCounted;
      }
    }
    size_t checked = 0;
    std::map<std::string, size_t> kinds;
    for (const boardsim::Plant& plant : day.plants) {
      const boardsim::Verdict expected = truth.verdicts[plant.thread][plant.post];
      const auto found = said.find({plant.thread, plant.post});
      const bool inCache = std::count(simThreadOf.begin(), simThreadOf.end(), plant.thread) > 0;
      if (!inCache) continue;  // a thread the counter never reads
      ++kinds[plant.kind];
      ++checked;
      if (expected == boardsim::Verdict::kNotVote) {
        EXPECT_EQ(found, said.end()) << plant.kind << ": a post with no code is no verdict";
      } else {
        ASSERT_NE(found, said.end()) << plant.kind;
        EXPECT_EQ(Name(found->second), Name(expected)) << plant.kind;
      }
      if (const auto miss = MissOfPlant(plant.kind)) {
        const size_t cached = static_cast<size_t>(
            std::find(simThreadOf.begin(), simThreadOf.end(), plant.thread) - simThreadOf.begin());
        bool noted = false;
        size_t sameKind = 0;
        for (const NearMiss& m : cache.threads[cached].nearMisses) {
          noted |= m.kind == *miss && m.postNumber == static_cast<int32_t>(plant.post + 1);
          sameKind += m.kind == *miss;
        }
        // A thread keeps a bounded number of each kind; the rest are counted.
        if (sameKind == kMaxNearMissesPerKind) {
          EXPECT_GT(cache.threads[cached].nearMissesOmitted, 0);
        } else {
          EXPECT_TRUE(noted) << plant.kind << " leaves no " << NearMissKindName(*miss);
        }
      }
    }
    for (const char* kind : {"repeat-in-thread", "invalid-time-first-use",
                             "too-many-names-first-use", "name-without-at-sign",
                             "break-inside-name", "short-code-first-use", "long-code-first-use"}) {
      EXPECT_GT(kinds[kind], 0u) << kind << " was not planted in a read thread";
    }
    EXPECT_GT(checked, 20u);
  }
}

class ExplainCountTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  TestDirectory dir_{"explain"};
};

// Whether text at i has the shape ("0" a digit, "/" a "/" or "-").
bool HasShapeAt(const std::string& text, size_t i, std::string_view shape) {
  if (i + shape.size() > text.size()) return false;
  for (size_t k = 0; k < shape.size(); ++k) {
    const char c = text[i + k];
    if (shape[k] == '0'   ? !std::isdigit(static_cast<unsigned char>(c))
        : shape[k] == '/' ? c != '/' && c != '-'
                          : c != shape[k]) {
      return false;
    }
  }
  return true;
}

// The clock's stamps taken out: each becomes "TIME".
std::string WithoutClock(const std::string& text) {
  constexpr std::string_view kStamp = "0000/00/00 00:00:00";
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (HasShapeAt(text, i, kStamp)) {
      out += "TIME";
      i += kStamp.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// The fetcher's kilobyte counters ("%3dK" and four backspaces) taken out:
// their steps follow how the transfer happens to arrive.
std::string WithoutKilobyteCounters(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (i + 8 <= text.size() && text[i + 3] == 'K' && text.compare(i + 4, 4, "\b\b\b\b") == 0) {
      i += 8;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// velmora-count with args. Returns the log.
std::string RunCount(const std::vector<std::string>& args) {
  ChildProcess count(VELMORA_COUNT, args);
  std::string log = count.ReadAll(120s);
  EXPECT_EQ(count.Wait(10s), 0) << log;
  return log;
}

// The official outputs are the same bytes whatever else is asked for (the
// explaining outputs, and with them the review of vote patterns, dismissed
// clusters and a wider cleaned count): the ranklist byte for byte, the log
// but for the kilobyte counters, the clock's stamps masked in both. (No
// frozen clock: libfaketime leaves a semaphore and shared memory in /dev/shm
// after a run that ends on its own, and its faketime program refuses to start
// when one left by an earlier run bears its pid.)
TEST_F(ExplainCountTest, NewOutputsLeaveRanklistAndLogAsTheyWereAndMatchTheTruth) {
  const std::string truthFile = Path("truth.json");
  BoardSimulator sim(
      {"--seed", "21", "--date", "2006/07/01", "--plant-patterns", "--truth", truthFile});
  ASSERT_FALSE(sim.address().empty());
  const std::vector<std::string> common = {"--date",      "2006/07/01",       "--board",
                                           sim.address(), "--name-list-site", sim.address() + "/"};
  std::ofstream(Path("dismiss.txt")) << "# none of these is a cluster of the day\nid-AAAAAAAA\n";

  constexpr int kRuns = 3;
  std::string logs[kRuns];
  std::string ranklists[kRuns];
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--output", Path("ranklist" + std::to_string(run) + ".html")});
    if (run > 0) {
      args.insert(args.end(), {"--audit", Path("audit.html"), "--json", Path("result.json"),
                               "--csv", Path("result.csv")});
    }
    if (run == 2) {
      args.insert(args.end(), {"--dismiss", Path("dismiss.txt"), "--clean-level", "suspicious"});
    }
    logs[run] = WithoutKilobyteCounters(RunCount(args));
    ranklists[run] = ReadFileText(Path("ranklist" + std::to_string(run) + ".html"));
    logs[run] = WithoutClock(logs[run]);
    ranklists[run] = WithoutClock(ranklists[run]);
  }
  ASSERT_FALSE(ranklists[0].empty());
  for (int run = 1; run < kRuns; ++run) {
    EXPECT_EQ(logs[0], logs[run]) << run;
    EXPECT_EQ(ranklists[0], ranklists[run]) << run;
  }

  const nlohmann::json truth = nlohmann::json::parse(ReadFileText(truthFile));
  const nlohmann::json result = nlohmann::json::parse(ReadFileText(Path("result.json")));
  for (const char* counter :
       {"totalVotes", "invalidTimeVotes", "repeatedCodeVotes", "tooManyNamesVotes", "validVotes"}) {
    EXPECT_EQ(result[counter], truth[counter]) << counter;
  }
  std::map<std::string, long> votes;
  for (const nlohmann::json& name : result["names"]) votes[name["nameHex"]] = name["votes"];
  std::map<std::string, long> truthVotes;
  for (const auto& [hex, count] : truth["votesByName"].items()) truthVotes[hex] = count;
  EXPECT_EQ(votes, truthVotes);
  // Every post with a code has its verdict, and they add up to the counters.
  std::map<std::string, long> byVerdict;
  for (const nlohmann::json& v : result["verdicts"]) ++byVerdict[v["verdict"]];
  EXPECT_EQ(byVerdict["valid"], truth["validVotes"]);
  EXPECT_EQ(byVerdict["repeated-code"], truth["repeatedCodeVotes"]);
  EXPECT_EQ(byVerdict["invalid-time"], truth["invalidTimeVotes"]);
  EXPECT_EQ(byVerdict["too-many-names"], truth["tooManyNamesVotes"]);
  EXPECT_FALSE(result["nearMisses"].empty());

  // The CSV: one counter row per counter, as in the truth; one rank row per
  // name of each table; plain fields (no name of the day holds a comma).
  std::istringstream csv(ReadFileText(Path("result.csv")));
  std::string row;
  std::map<std::string, std::string> counters;
  size_t rankRows = 0;
  while (std::getline(csv, row)) {
    ASSERT_TRUE(row.ends_with("\r")) << row;
    row.pop_back();
    std::vector<std::string> fields;
    std::stringstream cells(row);
    std::string cell;
    while (std::getline(cells, cell, ',')) fields.push_back(cell);
    if (row.ends_with(",")) fields.push_back("");
    ASSERT_EQ(fields.size(), 5u) << row;
    if (fields[0] == "counter") counters[fields[3]] = fields[4];
    if (fields[0] == "rank") ++rankRows;
  }
  EXPECT_EQ(counters["validVotes"], std::to_string(truth["validVotes"].get<long>()));
  EXPECT_EQ(counters["totalVotes"], std::to_string(truth["totalVotes"].get<long>()));
  EXPECT_GE(rankRows, truthVotes.size());

  const std::string page = ReadFileText(Path("audit.html"));
  EXPECT_NE(page.find("id=\"validVotes\">" + std::to_string(truth["validVotes"].get<long>()) + "<"),
            std::string::npos);
  // The last run's review, with the wider cleaning level asked for.
  EXPECT_EQ(result["review"]["cleanLevel"], "suspicious");
  EXPECT_FALSE(result["review"]["clusters"].empty());
}

// With --watch the new outputs are written after every job and stderr tells
// what changed; stdout stays the log alone.
TEST_F(ExplainCountTest, WatchWritesTheOutputsAndSaysWhatChanged) {
  BoardSimulator sim({"--seed", "22", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  ChildProcess count(VELMORA_COUNT,
                     {"--watch", "--date", "2006/07/01", "--board", sim.address(),
                      "--name-list-site", sim.address() + "/", "--output", Path("r.html"),
                      "--audit", Path("a.html"), "--json", Path("r.json"), "--csv", Path("r.csv")},
                     ChildOptions::CapturingStderr());
  ASSERT_TRUE(count.WaitForStderr("velmora-count: counted ", 60s)) << count.StderrText();
  count.Signal(SIGTERM);
  EXPECT_EQ(count.Wait(10s), 0);
  const std::string log = count.ReadAll(5s);
  EXPECT_TRUE(log.ends_with(kLoadingSucceeded)) << log;
  EXPECT_EQ(log.find("velmora-count"), std::string::npos) << log;
  for (const char* name : {"a.html", "r.json", "r.csv"})
    EXPECT_TRUE(fs::exists(Path(name))) << name;
  EXPECT_TRUE(nlohmann::json::accept(ReadFileText(Path("r.json"))));
}

// A failed load keeps every explaining output that exists, as it keeps the
// ranklist; one that does not exist yet is written from what was loaded.
TEST_F(ExplainCountTest, FailedLoadKeepsTheOldOutputs) {
  BoardSimulator sim({"--seed", "23", "--date", "2006/07/01", "--fault", "status", "--fault-status",
                      "500", "--fault-paths", "index"});
  ASSERT_FALSE(sim.address().empty());
  for (const char* name : {"a.html", "r.json"}) std::ofstream(Path(name)) << "old\n";
  ChildProcess count(VELMORA_COUNT,
                     {"--date", "2006/07/01", "--board", sim.address(), "--name-list-site",
                      sim.address() + "/", "--output", Path("r.html"), "--audit", Path("a.html"),
                      "--json", Path("r.json"), "--csv", Path("r.csv")},
                     ChildOptions::CapturingStderr());
  count.ReadAll(60s);
  EXPECT_EQ(count.Wait(10s), 1);
  EXPECT_EQ(ReadFileText(Path("a.html")), "old\n");
  EXPECT_EQ(ReadFileText(Path("r.json")), "old\n");
  EXPECT_EQ(ReadFileText(Path("r.csv")).rfind("record,table,rank,name,votes\r\n", 0), 0u);
  EXPECT_NE(count.StderrText().find("kept the old " + Path("a.html")), std::string::npos)
      << count.StderrText();
}

}  // namespace
