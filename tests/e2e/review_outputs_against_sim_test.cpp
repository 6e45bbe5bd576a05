// velmora-count's review outputs against the simulator: two counts of the
// same pages write the same bytes (the count's own time stamps aside), the
// review CSV holds the JSON's clusters post by post, and --dismiss files are
// checked before anything is fetched and again for every count of --watch.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/csv_text.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

class ReviewOutputsAgainstSimTest : public testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Counts the simulator's day into files named after run; returns the exit
  // status, with stderr in *said.
  int Count(const std::string& run, const std::vector<std::string>& extra, std::string* said) {
    std::vector<std::string> args = {"--date",
                                     "2006/07/01",
                                     "--board",
                                     sim_.address(),
                                     "--name-list-site",
                                     sim_.address() + "/",
                                     "--output",
                                     Path(run + ".html"),
                                     "--audit",
                                     Path(run + "-audit.html"),
                                     "--json",
                                     Path(run + ".json"),
                                     "--csv",
                                     Path(run + ".csv"),
                                     "--review-csv",
                                     Path(run + "-review.csv")};
    args.insert(args.end(), extra.begin(), extra.end());
    ChildProcess child(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    child.ReadAll(120s);
    const int status = child.Wait(10s);
    *said = child.StderrText();
    return status;
  }

  TestDirectory dir_{"review-outputs"};
  BoardSimulator sim_{{"--seed", "5", "--date", "2006/07/01", "--plant-patterns"}};
};

// Every output of two counts of the same pages, byte for byte, once the
// count's own two time stamps (when the cache was loaded and counted) are
// taken out.
TEST_F(ReviewOutputsAgainstSimTest, TwoCountsOfTheSamePagesWriteTheSameBytes) {
  ASSERT_FALSE(sim_.address().empty());
  std::string said;
  ASSERT_EQ(Count("first", {}, &said), 0) << said;
  ASSERT_EQ(Count("second", {}, &said), 0) << said;
  const auto withoutStamps = [&](const std::string& run, const std::string& suffix) {
    const nlohmann::json doc = nlohmann::json::parse(ReadFileText(Path(run + ".json")));
    std::string text = ReadFileText(Path(run + suffix));
    EXPECT_FALSE(text.empty()) << run + suffix;
    for (const char* stamp : {"cacheLoadTime", "tallyTime"}) {
      const std::string time = doc[stamp];
      for (size_t at = text.find(time); at != std::string::npos; at = text.find(time, at))
        text.replace(at, time.size(), "(time)");
    }
    return text;
  };
  for (const char* suffix : {".html", "-audit.html", ".json", ".csv", "-review.csv"}) {
    const std::string first = withoutStamps("first", suffix);
    const std::string second = withoutStamps("second", suffix);
    EXPECT_TRUE(first == second) << suffix << " differs";
  }
  const nlohmann::json doc = nlohmann::json::parse(ReadFileText(Path("first.json")));
  EXPECT_GE(doc["review"]["clusters"].size(), 5u) << "a day with patterns to show";
}

// The review CSV of a day with every kind of plant: one row per post of the
// JSON's clusters, in their order, each at its thread's key and number.
TEST_F(ReviewOutputsAgainstSimTest, ReviewCsvFollowsTheJsonsClusters) {
  ASSERT_FALSE(sim_.address().empty());
  std::string said;
  ASSERT_EQ(Count("day", {}, &said), 0) << said;
  const nlohmann::json doc = nlohmann::json::parse(ReadFileText(Path("day.json")));
  const std::vector<std::vector<std::string>> rows = ReadCsv(ReadFileText(Path("day-review.csv")));
  ASSERT_FALSE(rows.empty());
  size_t next = 1;
  for (const nlohmann::json& cluster : doc["review"]["clusters"]) {
    for (const nlohmann::json& post : cluster["posts"]) {
      ASSERT_LT(next, rows.size());
      const std::vector<std::string>& row = rows[next++];
      ASSERT_EQ(row.size(), 12u);
      EXPECT_EQ(row[0], cluster["id"]);
      EXPECT_EQ(row[1], cluster["level"]);
      const std::string url = doc["threads"][post["thread"].get<size_t>()]["url"];
      EXPECT_EQ(row[7], url + std::to_string(post["post"].get<int>()));
      EXPECT_NE(url.find("/" + row[5] + "/"), std::string::npos) << url;
      EXPECT_EQ(row[6], std::to_string(post["post"].get<int>()));
      EXPECT_EQ(row[10], post["boardId"].is_null() ? "" : post["boardId"].get<std::string>());
    }
  }
  EXPECT_EQ(next, rows.size());
}

// What a --dismiss file holds decides what velmora-count does: ids with a
// byte order mark and CRLF are taken, an id that names no cluster (a typo,
// another case, the page's anchor form) is warned of once, and a file that
// is no list of ids is refused before anything is fetched.
TEST_F(ReviewOutputsAgainstSimTest, DismissFilesAreCheckedAndUnmatchedIdsWarnedOf) {
  ASSERT_FALSE(sim_.address().empty());
  std::string said;
  ASSERT_EQ(Count("plain", {}, &said), 0) << said;
  const nlohmann::json plain = nlohmann::json::parse(ReadFileText(Path("plain.json")));
  ASSERT_FALSE(plain["review"]["clusters"].empty());
  const std::string id = plain["review"]["clusters"][0]["id"];
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  ASSERT_NE(upper, id);

  std::string random;
  uint64_t state = 23;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    random += static_cast<char>(state >> 56);
  }
  const struct {
    const char* label;
    std::string text;
    int status;
    std::vector<std::string> said;  // each on stderr
    size_t warnings;
  } cases[] = {
      {"BOM, CRLF, a typo, another case and the anchor form",
       "\xEF\xBB\xBF" + id + "\r\n" + upper + "\r\ncluster-" + id + "  # anchor\r\nid-NoSuchId\r\n",
       0,
       {"names \"" + upper +
            "\", which is no key of a cluster of this count (ids are matched "
            "exactly, case and all: the audit page shows one as \"" +
            id + "\")",
        "names \"cluster-" + id + "\"", "names \"id-NoSuchId\", which is no key"},
       3},
      {"a NUL byte",
       id + "\n" + std::string(1, '\0') + "\n",
       2,
       {"the --dismiss file " + Path("dismiss.txt") + " is refused: it holds a NUL byte"},
       0},
      {"a line over 200 bytes",
       id + "\n" + std::string(300, 'x') + "\n",
       2,
       {"is refused: line 2 is 300 bytes long"},
       0},
      {"3000 random bytes", random, 2, {"is refused: "}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(Path("dismiss.txt"), std::ios::binary | std::ios::trunc) << c.text;
    std::remove(Path("dismissed.json").c_str());
    EXPECT_EQ(Count("dismissed", {"--dismiss", Path("dismiss.txt")}, &said), c.status);
    for (const std::string& part : c.said) EXPECT_NE(said.find(part), std::string::npos) << said;
    size_t warnings = 0;
    for (size_t at = said.find("warning: the --dismiss file"); at != std::string::npos;
         at = said.find("warning: the --dismiss file", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(warnings, c.warnings) << said;
    if (c.status != 0) {
      EXPECT_FALSE(std::ifstream(Path("dismissed.json")).good()) << "refused before the count";
      continue;
    }
    const nlohmann::json doc = nlohmann::json::parse(ReadFileText(Path("dismissed.json")));
    EXPECT_EQ(doc["review"]["clusters"][0]["id"], id);
    EXPECT_EQ(doc["review"]["clusters"][0]["dismissed"], true);
  }
  // A FIFO is no file to read: refused at once, never waited on.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  EXPECT_EQ(Count("fifo", {"--dismiss", Path("fifo")}, &said), 2);
  EXPECT_NE(said.find("cannot read the --dismiss file"), std::string::npos) << said;
}

// With --watch: a failed load warns of no id (too little is loaded to tell),
// and a file that turns into no list of ids is told of while the ids read
// last stay dismissed.
TEST_F(ReviewOutputsAgainstSimTest, WatchKeepsTheLastGoodListOfAFileThatTurnsBad) {
  ASSERT_FALSE(sim_.address().empty());
  std::string said;
  ASSERT_EQ(Count("plain", {}, &said), 0) << said;
  const nlohmann::json plain = nlohmann::json::parse(ReadFileText(Path("plain.json")));
  ASSERT_FALSE(plain["review"]["clusters"].empty());
  const std::string id = plain["review"]["clusters"][0]["id"];
  std::ofstream(Path("dismiss.txt")) << id << "\nid-NoSuchId\n";

  ASSERT_TRUE(sim_.SetFault("status 500 1 all"));
  ChildProcess count(VELMORA_COUNT,
                     {"--watch", "--date", "2006/07/01", "--board", sim_.address(),
                      "--name-list-site", sim_.address() + "/", "--output", Path("w.html"),
                      "--json", Path("w.json"), "--dismiss", Path("dismiss.txt")},
                     ChildOptions::CapturingStderr());
  count.DiscardOutput();
  ASSERT_TRUE(count.WaitForStderr("the reload failed; next try in 10 s", 60s))
      << count.StderrText();
  EXPECT_EQ(count.StderrText().find("id-NoSuchId"), std::string::npos) << count.StderrText();

  std::ofstream(Path("dismiss.txt"), std::ios::binary | std::ios::trunc)
      << id << "\n"
      << std::string(1, '\0') << "\n";
  ASSERT_TRUE(sim_.SetFault("none"));
  ASSERT_TRUE(count.WaitForStderr("velmora-count: since the previous count: ", 60s))
      << count.StderrText();
  count.Signal(SIGTERM);
  EXPECT_EQ(count.Wait(30s), 0);
  const std::string told = count.StderrText();
  EXPECT_NE(told.find("warning: the --dismiss file " + Path("dismiss.txt") +
                      " is refused: it holds a NUL byte (line 2), so it is no list of cluster "
                      "ids; the clusters it named before stay dismissed"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find("names \"id-NoSuchId\", which is no key"), std::string::npos) << told;
  const nlohmann::json doc = nlohmann::json::parse(ReadFileText(Path("w.json")));
  bool dismissed = false;
  for (const nlohmann::json& cluster : doc["review"]["clusters"])
    dismissed |= cluster["id"] == id && cluster["dismissed"] == true;
  EXPECT_TRUE(dismissed) << id;
}

}  // namespace
