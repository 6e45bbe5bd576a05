// velmora-count --watch --archive killed with SIGKILL at random moments while
// it reloads a live simulated day: the archive must always pass SQLite's
// integrity check and hold every count whose "Archived count" line was
// printed. The kills are spread over the time a run takes to print that line,
// so that some land in the middle of recording. VELMORA_KILL_ROUNDS sets how
// many (make kill-soak runs many more); the seed is printed to replay a run.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

int Rounds() {
  const char* rounds = std::getenv("VELMORA_KILL_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : 20;
}

// The integrity check's answer and the ids of the counts the file holds.
std::string Check(const std::string& path, std::set<long>* ids) {
  sqlite3* db = nullptr;
  std::string verdict = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    // A file the first run was killed in before it became an archive has no
    // counts table yet.
    if (sqlite3_prepare_v2(db, "SELECT id FROM counts", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) ids->insert(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return verdict;
}

// The ids of the "Archived count N in " lines.
std::set<long> PrintedIds(const std::string& stderrText) {
  static const std::string kLine = "Archived count ";
  std::set<long> ids;
  for (size_t at = stderrText.find(kLine); at != std::string::npos;
       at = stderrText.find(kLine, at + 1)) {
    size_t end = at + kLine.size();
    while (end < stderrText.size() && std::isdigit(static_cast<unsigned char>(stderrText[end]))) {
      ++end;
    }
    if (end > at + kLine.size() && stderrText.compare(end, 4, " in ") == 0) {
      ids.insert(std::stol(stderrText.substr(at + kLine.size(), end - at - kLine.size())));
    }
  }
  return ids;
}

TEST(ArchiveKillTest, AKilledCounterNeverLeavesABrokenArchiveOrLosesAPrintedCount) {
  BoardSimulator sim({"--seed", "17", "--date", "2006/07/01", "--live", "--live-seconds", "600",
                      "--names", "500", "--groups", "20", "--vote-threads", "8"});
  ASSERT_FALSE(sim.address().empty());
  TestDirectory dir("archive-kill");
  const std::string archive = (dir / "season.db").string();
  const std::vector<std::string> args = {"--date",           "2006/07/01",
                                         "--board",          sim.address(),
                                         "--name-list-site", sim.address() + "/",
                                         "--output",         (dir / "ranklist.html").string(),
                                         "--archive",        archive,
                                         "--watch"};

  // How long a run takes until its count is archived: the span to kill in.
  const auto start = std::chrono::steady_clock::now();
  std::set<long> printed;
  {
    ChildProcess count(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    count.DiscardOutput();
    ASSERT_TRUE(count.WaitForStderr("Archived count ", 60s)) << count.StderrText();
    count.Signal(SIGKILL);
    count.Wait(10s);
    printed = PrintedIds(count.StderrText());
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      (std::chrono::steady_clock::now() - start) * 1.3);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed) + ", kills spread over " +
               std::to_string(span.count()) + " us");
  std::mt19937 random(seed);
  int archivedRuns = 0;
  for (int round = 0; round < Rounds(); ++round) {
    ChildProcess count(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
    count.DiscardOutput();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % span.count()));
    count.Signal(SIGKILL);
    count.Wait(10s);
    const std::set<long> now = PrintedIds(count.StderrText());
    if (!now.empty()) ++archivedRuns;
    printed.insert(now.begin(), now.end());

    std::set<long> held;
    ASSERT_EQ(Check(archive, &held), "ok") << "round " << round;
    for (const long id : printed) {
      ASSERT_TRUE(held.count(id)) << "round " << round << ": printed count " << id << " is gone";
    }
  }
  std::printf("%d of %d killed runs had archived their count\n", archivedRuns, Rounds());
}

}  // namespace
