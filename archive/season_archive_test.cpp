/*
 * Checks archived counts and the season archive against real files in a fresh test directory:
 * counts go in through one SeasonArchive and are compared whole after another has read them back.
 * Beside that round trip, Sql, IntegrityOf and Row open the same files with plain SQLite, to plant
 * old or damaged content and to look at stored rows that the class does not show. Tests that need
 * another user or two writers at once fork; the child reports by its exit status, and through a
 * pipe where its message matters. Comparing whole counts relies on madeup::Count giving equal
 * counts for equal arguments.
 */
#include "archive/season_archive.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/archived_count.h"
#include "tests/support/archived_counts.h"
#include "tests/support/hand_made_day.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/old_archives.h"
#include "tests/support/test_directory.h"

namespace {

using Mode = SeasonArchive::Mode;

// Runs sql on the file with SQLite itself, as another program would.
void Sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates a missing file, which is how the tests make databases that SeasonArchive
  // did not write. A failed ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "");
  // SQLite allocated the message, so SQLite must free it; after a success it is null, which
  // sqlite3_free accepts.
  sqlite3_free(message);
  sqlite3_close(db);
}

// Gives the first row of SQLite's integrity check: "ok" for a whole file, otherwise the first
// problem found. The read-only open never creates a file, so a missing one leaves the result at
// "cannot open".
std::string IntegrityOf(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result = "cannot open";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      // The text belongs to the statement and is gone once that is finalized, so it is copied into
      // result before.
      result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
  }
  // A failed open usually leaves a handle too, so the close stands outside the if.
  sqlite3_close(db);
  return result;
}

ArchivedCount HandMadeCount() {
  TallyResult result;
  const CounterOptions options = handmade::Options();
  handmade::Cache().Tally(result, options, LocalTimeNow);
  // The fixed time replaces the one from the tally, so that countedAt is 2006/07/01 23:30:05 and
  // the count is final on every run. The fourth number is the day of the month, not the third.
  result.tallyTime = {2006, 7, 0, 1, 23, 30, 5, 0};
  return ArchivedCountOf(result, options, "http://board.test");
}

TEST(ArchivedCountTest, HoldsTheHandMadeDayAsTheRanklistRanksIt) {
  const ArchivedCount c = HandMadeCount();
  EXPECT_EQ(c.contestDate, "2006/07/01");
  EXPECT_EQ(c.countedAt, "2006/07/01 23:30:05");
  EXPECT_TRUE(c.final);
  EXPECT_TRUE(c.nameListApplied);
  EXPECT_EQ(c.maxNamesPerVote, 1);
  EXPECT_EQ(c.totalVotes, 14);
  // The sum works out only when a rejected vote is counted under one reason, never under two.
  EXPECT_EQ(c.validVotes,
            c.totalVotes - c.invalidTimeVotes - c.repeatedCodeVotes - c.tooManyNamesVotes);
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups[1].names,
            (std::vector<std::string>{handmade::kTsubasa, handmade::kNbspListed}));
  // SAKURA 2 votes, then HIKARI and TSUBASA with 1 each; group 1 is table 0.
  ASSERT_EQ(c.names.size(), 3u);
  EXPECT_EQ(c.names[0].name, handmade::kSakura);
  EXPECT_EQ(c.names[0].votes, 2);
  EXPECT_EQ(c.names[0].ranks, (std::vector<ArchivedRank>{{0, 1}}));
  for (const ArchivedName& n : c.names) EXPECT_TRUE(n.listed) << n.name;
  // HIKARI and TSUBASA tie with 1 vote, so they are looked up by name and the test does not depend
  // on which comes first. A name that is absent gives an empty list, which fails the comparison.
  const auto rankOf = [&](const std::string& name) {
    for (const ArchivedName& n : c.names) {
      if (n.name == name) return n.ranks;
    }
    return std::vector<ArchivedRank>{};
  };
  // One vote each, but different ranks: HIKARI stands behind SAKURA in table 0 and is second
  // there, while TSUBASA is first in table 1.
  EXPECT_EQ(rankOf(handmade::kHikari), (std::vector<ArchivedRank>{{0, 2}}));
  EXPECT_EQ(rankOf(handmade::kTsubasa), (std::vector<ArchivedRank>{{1, 1}}));
}

// Every level and kind the review names is read back from its name, as the
// archive and the import read them.
TEST(ArchivedCountTest, ReadsEveryLevelAndKindBackFromItsName) {
  int kinds = 0;
  // Walks the kinds from 0 until one has an empty name, so a kind added at the end is tested
  // without a change here. The walk needs values without gaps: it would stop at the first hole.
  for (int k = 0; !SignalKindName(static_cast<SignalKind>(k)).empty(); ++k, ++kinds) {
    SignalKind kind;
    ASSERT_TRUE(SignalKindOfName(SignalKindName(static_cast<SignalKind>(k)), &kind));
    EXPECT_EQ(kind, static_cast<SignalKind>(k));
  }
  // Without this a walk that ended at once would pass, having tested nothing.
  EXPECT_GE(kinds, 6);
  for (const ReviewLevel level :
       {ReviewLevel::kWatch, ReviewLevel::kSuspicious, ReviewLevel::kHigh}) {
    ReviewLevel read;
    ASSERT_TRUE(ReviewLevelOfName(ReviewLevelName(level), &read));
    EXPECT_EQ(read, level);
  }
  SignalKind kind;
  // The empty name marks the end of the walk above, so it must not be read as a kind.
  EXPECT_FALSE(SignalKindOfName("", &kind));
  EXPECT_FALSE(SignalKindOfName("bursts", &kind));
}

TEST(ArchivedCountTest, FinalOnceCountedAfterTheWindowClosed) {
  // The minute 23:00 still belongs to the window: 23:00:59 is not final, 23:01:00 is. The date
  // counts as well as the time: 00:10 on the next day is final, while 23:59:59 on the day before
  // is not, although that is later in the day than 23:01.
  const struct {
    const char* countedAt;
    bool final;
  } cases[] = {
      {"2006/07/01 12:00:00", false}, {"2006/07/01 23:00:59", false}, {"2006/07/01 23:01:00", true},
      {"2006/07/02 00:10:00", true},  {"2006/06/30 23:59:59", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsCountedAfterWindow("2006/07/01", c.countedAt), c.final) << c.countedAt;
  }
}

TEST(SeasonArchiveTest, RecordsCountsAndReadsThemBackWhole) {
  TestDirectory dir("archive");
  const std::string path = (dir / "season.db").string();
  const ArchivedCount handMade = HandMadeCount();
  const ArchivedCount first = madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 40, 4, 1);
  const ArchivedCount recount = madeup::Count("2006/07/01", "2006/07/02 00:05:00", 1, 40, 4, 2);
  const ArchivedCount nextDay = madeup::Count("2006/07/02", "2006/07/02 15:00:00", 30, 40, 4, 3);
  std::string error;
  {
    // The block closes the recording connection, so that what is read further down comes from the
    // file and not from the state of this object.
    const auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    RecordedCount recorded;
    int64_t id = 0;
    // The id runs on over all dates while countOfDay starts again with each: the fourth record has
    // id 4 but is count 1 of 2006/07/02.
    int32_t ofDay[] = {1, 2, 3, 1};
    int i = 0;
    for (const ArchivedCount* c : {&handMade, &first, &recount, &nextDay}) {
      ASSERT_TRUE(archive->Record(*c, &recorded, &error)) << error;
      EXPECT_EQ(recorded.id, ++id);
      EXPECT_EQ(recorded.countOfDay, ofDay[i++]);
    }
  }
  const auto archive = SeasonArchive::Open(path, Mode::kRead, &error);
  ASSERT_TRUE(archive) << error;
  const std::vector<ArchivedCount> counts = AllCounts(*archive);
  ASSERT_EQ(counts.size(), 4u);
  // The order is that of recording, not of the time counted: handMade from 23:30:05 was recorded
  // before first from 12:00:00 and so comes back before it.
  EXPECT_EQ(counts[0], handMade);
  EXPECT_EQ(counts[1], first);
  EXPECT_EQ(counts[2], recount);
  EXPECT_EQ(counts[3], nextDay);

  // A day's result is its latest count.
  std::vector<ArchivedDay> days;
  ASSERT_TRUE(archive->ListDays(&days, &error)) << error;
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].contestDate, "2006/07/01");
  EXPECT_EQ(days[0].counts, 3);
  // The recount was made five minutes into July 2 but belongs to the contest date July 1; being
  // later than the close of that day's window, it makes the day final.
  EXPECT_EQ(days[0].latestCountedAt, "2006/07/02 00:05:00");
  EXPECT_TRUE(days[0].final);
  EXPECT_EQ(days[1].counts, 1);
  // Counted at 15:00 on its own contest date, with the window still open.
  EXPECT_FALSE(days[1].final);
  std::vector<ArchivedCount> results;
  ASSERT_TRUE(archive->ForEachDayResult(
      [&](const ArchivedCount& c) {
        results.push_back(c);
        return true;
      },
      &error));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], recount);
  EXPECT_EQ(results[1], nextDay);
}

// Runs a query that gives one row of whole numbers.
std::vector<int64_t> Row(const std::string& path, const std::string& sql) {
  // The row stays empty when the file does not open, the query does not compile or no row comes,
  // so a comparison with expected numbers fails instead of passing by chance.
  std::vector<int64_t> row;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // A NULL column reads as 0 here; a query that has to tell NULL from 0 must say so itself, as
      // coalesce does in the test below.
      row.push_back(sqlite3_column_int64(statement, c));
    }
  }
  // Both calls accept null, so the cleanup is the same whichever step failed.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return row;
}

// Threads and reviews come back as recorded. A recount that changed nothing
// refers to the count before for its groups, threads and votes; a count
// whose order and ranks are not the ranklist's keeps its rows as they are.
TEST(SeasonArchiveTest, KeepsThreadsAndReviewsAndStoresOnlyWhatARecountChanged) {
  TestDirectory dir("archive-lean");
  const std::string path = (dir / "season.db").string();
  const ArchivedCount first =
      madeup::Reviewed(madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 60, 4, 1), 2);
  // Only the time differs, so the archive should need no groups, threads or votes of its own for
  // this count.
  ArchivedCount same = first;
  same.countedAt = "2006/07/01 12:15:00";
  // Three names gain votes, and a thread comes.
  ArchivedCount changed = madeup::Count("2006/07/01", "2006/07/01 12:30:00", 1, 60, 4, 1);
  // The votes are changed in a map by name and then ranked afresh, so that order and ranks are
  // still the ranklist's. Only then can the archive keep this count as changes against the one
  // before.
  std::map<std::string, int32_t> votes;
  for (const ArchivedName& name : changed.names) votes[name.name] = name.votes;
  for (const int n : {5, 17, 33}) votes[madeup::Name(n)] += 7;
  changed.names = RankedNamesOf(votes, changed.groups, true, true);
  changed = madeup::Reviewed(changed, 3);
  ArchivedCount handOrdered =
      madeup::Reviewed(madeup::Count("2006/07/01", "2006/07/01 12:45:00", 1, 60, 4, 3), 3);
  // The swaps put the names out of ranked order, both in the count and in its review. Such an
  // order cannot be worked out again from the votes, so the count has to keep rows of its own.
  std::swap(handOrdered.names[0], handOrdered.names[1]);
  std::swap(handOrdered.review->names[1], handOrdered.review->names[2]);
  const ArchivedCount unreviewed = madeup::Count("2006/07/02", "2006/07/02 09:00:00", 61, 5, 1, 4);
  std::string error;
  {
    const auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    // The list type is written out because the pointers differ: first and unreviewed are const,
    // the others are not, and a bare braced list would have no single type to deduce.
    for (const ArchivedCount* c : std::initializer_list<const ArchivedCount*>{
             &first, &same, &changed, &handOrdered, &unreviewed}) {
      ASSERT_TRUE(archive->Record(*c, nullptr, &error)) << error;
    }
  }
  const auto archive = SeasonArchive::Open(path, Mode::kRead, &error);
  ASSERT_TRUE(archive) << error;
  const std::vector<ArchivedCount> counts = AllCounts(*archive);
  ASSERT_EQ(counts.size(), 5u);
  EXPECT_EQ(counts[0], first);
  EXPECT_EQ(counts[1], same);
  EXPECT_EQ(counts[2], changed);
  EXPECT_EQ(counts[3], handOrdered);
  EXPECT_EQ(counts[4], unreviewed);
  EXPECT_FALSE(counts[4].review);

  // groups_of, threads_of, votes_base, size of the changes, own name rows.
  const std::string shape =
      "SELECT groups_of, threads_of, coalesce(votes_base, 0), coalesce(length(votes), -1),"
      " (SELECT count(*) FROM count_names WHERE count_id = c.id) FROM counts c WHERE id = ";
  // Count 2 refers to count 1 for groups, threads and votes. Its changes are an empty value of
  // length 0, which is not the same as none at all: that would show as -1.
  EXPECT_EQ(Row(path, shape + "2"), (std::vector<int64_t>{1, 1, 1, 0, 0}));
  const std::vector<int64_t> third = Row(path, shape + "3");
  ASSERT_EQ(third.size(), 5u);
  EXPECT_EQ(third[0], 1);  // the same list
  // A count that brings threads of its own refers to itself, so the new thread turns this from 1
  // into 3.
  EXPECT_EQ(third[1], 3);  // one more thread
  // The base is count 2, the one directly before, although that count holds no changes itself;
  // reading count 3 has to follow the chain back to count 1.
  EXPECT_EQ(third[2], 2);
  EXPECT_GT(third[3], 0);
  // Count 4 still shares the groups of count 1 and the threads of count 3. The 0 and the -1 say
  // that it has neither a base nor changes; instead it has one row for each name of the count and
  // of its review.
  EXPECT_EQ(Row(path, shape + "4"),
            (std::vector<int64_t>{1, 3, 0, -1,
                                  static_cast<int64_t>(handOrdered.names.size() +
                                                       handOrdered.review->names.size())}));

  // Every name has a page number from 1, given in the order names came in.
  std::vector<int64_t> pages;
  ASSERT_TRUE(archive->ForEachName(
      [&](int64_t page, const std::string&) {
        pages.push_back(page);
        return true;
      },
      &error));
  ASSERT_FALSE(pages.empty());
  // The numbers run without a gap after five counts that share many names, so meeting a known name
  // again uses up no number.
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(pages[i], static_cast<int64_t>(i + 1));
  EXPECT_EQ(IntegrityOf(path), "ok");
}

TEST(SeasonArchiveTest, BringsAVersionOneArchiveUpToDateKeepingEveryCount) {
  TestDirectory dir("archive-migrate");
  const std::string path = (dir / "old.db").string();
  // Plain SQLite writes the old file, since the class itself only creates the current schema.
  Sql(path, oldarchives::kVersion1);
  std::string error;
  const auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
  ASSERT_TRUE(archive) << error;
  const std::vector<ArchivedCount> counts = AllCounts(*archive);
  ASSERT_EQ(counts.size(), 2u);
  const ArchivedCount& c = counts[0];
  EXPECT_EQ(c.countedAt, "2006/07/01 12:00:00");
  EXPECT_FALSE(c.final);
  EXPECT_EQ(c.validVotes, 7);
  ASSERT_EQ(c.groups.size(), 1u);
  // The literal is split before the 1 because a hex escape swallows every hex digit after it:
  // written in one piece, the 1 would become part of the escape.
  EXPECT_EQ(c.groups[0].title,
            "\x91\xE6"
            "1\x91\x67");
  EXPECT_EQ(c.groups[0].names, (std::vector<std::string>{"<<A>>", "<<B>>"}));
  ASSERT_EQ(c.names.size(), 2u);
  EXPECT_EQ(c.names[1].name, "<<C>>");
  EXPECT_EQ(c.names[1].votes, 2);
  EXPECT_FALSE(c.names[1].listed);
  // The count has one group, table 0, so table 1 is the one after the last group. The unlisted
  // name stands there and is ranked apart from the listed ones.
  EXPECT_EQ(c.names[1].ranks, (std::vector<ArchivedRank>{{1, 1}}));
  EXPECT_EQ(counts[1].names[1].name, "<<B>>");
  EXPECT_EQ(counts[1].names[1].ranks, (std::vector<ArchivedRank>{{0, 2}}));

  // A count recorded after the migration joins the same names.
  ASSERT_TRUE(archive->Record(madeup::Count("2006/07/02", "2006/07/02 09:00:00", 1, 5, 1, 7),
                              nullptr, &error))
      << error;
  EXPECT_EQ(AllCounts(*archive).size(), 3u);
  EXPECT_EQ(IntegrityOf(path), "ok");
  sqlite3* db = nullptr;
  // A second connection reads beside the archive, which is still open; the write-ahead log allows
  // that.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  // The names are matched as blobs. SQLite never holds a text equal to a blob, so the 3 expected
  // below also shows that the migration stored the names as bytes.
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT user_version FROM pragma_user_version),"
                               " (SELECT count(*) FROM names WHERE name IN"
                               "  (X'3C3C413E3E', X'3C3C423E3E', X'3C3C433E3E'))",
                               -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), kArchiveSchemaVersion);
  EXPECT_EQ(sqlite3_column_int(statement, 1), 3);  // each name once
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// Runs open in a child process as a user who may not write the files here
// (root may write anything, so a root test drops to nobody first); the
// child's message, or "" when it opened.
std::string OpenAsReader(const std::string& path, Mode mode) {
  // The pipe carries the child's message and the exit status says whether the child got as far as
  // sending it.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    // The group is given up before the user: once the process is no longer root, it may not change
    // its group any more. Status 3 stands for a drop that failed.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string error;
    const auto archive = SeasonArchive::Open(path, mode, &error);
    if (archive) {
      // Opening alone might succeed without a real read, so the child also runs a query.
      std::vector<ArchivedDay> days;
      if (!archive->ListDays(&days, &error)) error = "cannot list: " + error;
    }
    const ssize_t written = write(pipeEnds[1], error.data(), error.size());
    // _exit ends the child here. It is a copy of the whole test program and must not return into
    // the test or run the exit handlers of its parent. Status 4 stands for a message not fully
    // written.
    _exit(written == static_cast<ssize_t>(error.size()) ? 0 : 4);
  }
  // While the parent held its own copy of the write end, read would never see the end of the data
  // and the loop below would wait for good.
  close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  // The pipe is emptied before the wait. The other way round, a child blocked on a full pipe and a
  // parent waiting for it would hold each other up.
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<size_t>(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child that crashed would leave an empty message as well, which callers take for success; the
  // status tells the two apart.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return message;
}

TEST(SeasonArchiveTest, RefusesWhatIsNoArchiveOfItsSchemaWithAClearMessage) {
  TestDirectory dir("archive-bad");
  const std::string text = (dir / "notes.txt").string();
  std::ofstream(text) << "these are my notes, not a database\n";
  const std::string other = (dir / "other.db").string();
  Sql(other, "CREATE TABLE things(x); INSERT INTO things VALUES(1);");
  const std::string newer = (dir / "newer.db").string();
  // Version 4 is one above kArchiveSchemaVersion. When that constant rises, this number and the
  // expected message below must rise too, or the file is no longer newer.
  Sql(newer, "PRAGMA application_id = 1449946465; PRAGMA user_version = 4; CREATE TABLE t(x);");
  const std::string damaged = (dir / "damaged.db").string();
  {
    std::string error;
    auto archive = SeasonArchive::Open(damaged, Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Record(madeup::Count("2006/07/01", "2006/07/01 10:00:00", 1, 4, 1, 1),
                                nullptr, &error));
  }
  // As a database the file remains sound; only a value in it makes no sense. So Open still
  // succeeds, and the damage comes to light when the counts are read.
  Sql(damaged, "UPDATE counts SET votes = X'FF';");
  const std::string empty = (dir / "empty.db").string();
  // Leaves a file of 0 bytes, which kRead must refuse but must not call damaged or foreign.
  std::ofstream(empty).close();
  // Each message must hold both the reason and the path. The damaged archive serves as the case
  // for kBuildNew merely because it is not empty; its bad value is tried at the end.
  const struct {
    const char* label;
    std::string path;
    Mode mode;
    const char* says;
  } cases[] = {
      {"text file", text, Mode::kRecord, "is no SQLite database"},
      {"text file, read", text, Mode::kRead, "is no SQLite database"},
      {"another program's database", other, Mode::kRecord, "some other program"},
      {"newer schema", newer, Mode::kRecord, "schema version 4, newer than this program reads"},
      {"newer schema, read", newer, Mode::kRead, "newer than this program reads"},
      {"missing, read", (dir / "missing.db").string(), Mode::kRead, "does not exist"},
      {"empty, read", empty, Mode::kRead, "holds no archive yet"},
      {"a folder", dir.path().string(), Mode::kRecord, "is a folder"},
      {"no such folder", (dir / "no/such/season.db").string(), Mode::kRecord, "cannot open"},
      {"not empty, build", damaged, Mode::kBuildNew, "no empty file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(SeasonArchive::Open(c.path, c.mode, &error)) << c.label;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.label << ": " << error;
    EXPECT_NE(error.find(c.path), std::string::npos) << c.label << ": " << error;
  }
  // The other program's database and the text file are left as they were.
  EXPECT_EQ(IntegrityOf(other), "ok");
  std::ifstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "these are my notes, not a database");

  std::string error;
  auto archive = SeasonArchive::Open(damaged, Mode::kRead, &error);
  ASSERT_TRUE(archive) << error;
  // A visit that stops early gives true, so false here can only mean that the read failed.
  EXPECT_FALSE(archive->ForEachCount([](const ArchivedCount&) { return true; }, &error));
  EXPECT_NE(error.find("is damaged"), std::string::npos) << error;
}

TEST(SeasonArchiveTest, AReadOnlyArchiveIsReadButNotRecordedIn) {
  TestDirectory dir("archive-readonly");
  const std::string path = (dir / "season.db").string();
  const std::string old = (dir / "old.db").string();
  std::string error;
  {
    auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Record(madeup::Count("2006/07/01", "2006/07/01 10:00:00", 1, 4, 1, 1),
                                nullptr, &error));
  }
  Sql(old, oldarchives::kVersion1);
  // When the tests run as root, the reader is another user: 0755 lets it into the directory but
  // not make files there. The modes are set last, after both files have been written.
  chmod(dir.path().c_str(), 0755);
  chmod(path.c_str(), 0444);
  chmod(old.c_str(), 0444);
  EXPECT_EQ(OpenAsReader(path, Mode::kRead), "");
  const std::string recording = OpenAsReader(path, Mode::kRecord);
  EXPECT_NE(recording.find("is read-only"), std::string::npos) << recording;
  const std::string older = OpenAsReader(old, Mode::kRead);
  // An old schema has to be migrated even for reading, and a read-only file rules that out, so
  // kRead is refused here while it worked for the current schema above.
  EXPECT_NE(older.find("older schema version 1 and read-only"), std::string::npos) << older;
  EXPECT_EQ(IntegrityOf(path), "ok");
}

// Two processes record into one new file at once: every count of both goes
// in, none half.
TEST(SeasonArchiveTest, TwoWritersBothSucceed) {
  TestDirectory dir("archive-writers");
  const std::string path = (dir / "season.db").string();
  constexpr int kCountsEach = 15;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    // An SQLite connection must not be carried across a fork, so each child opens its own, and the
    // parent opens none until both have ended.
    writers[w] = fork();
    if (writers[w] == 0) {
      for (int i = 0; i < kCountsEach; ++i) {
        std::string error;
        // Opening anew for each count makes the writers compete over creating the file and its
        // schema as well as over recording.
        const auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
        const ArchivedCount count =
            madeup::Count("2006/07/0" + std::to_string(w + 1), "2006/07/01 10:00:00", 1, 200, 4,
                          static_cast<uint32_t>(i));
        // A failed gtest expectation in the child would not reach the parent, so the child prints
        // its error and ends with status 1, which the parent checks.
        if (!archive || !archive->Record(count, nullptr, &error)) {
          std::fprintf(stderr, "writer %d: %s\n", w, error.c_str());
          _exit(1);
        }
      }
      _exit(0);
    }
  }
  for (const pid_t writer : writers) {
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string error;
  const auto archive = SeasonArchive::Open(path, Mode::kRead, &error);
  ASSERT_TRUE(archive) << error;
  std::vector<ArchivedDay> days;
  ASSERT_TRUE(archive->ListDays(&days, &error));
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].counts, kCountsEach);
  EXPECT_EQ(days[1].counts, kCountsEach);
  // Each count read back is whole: one of those the writers made.
  std::vector<ArchivedCount> made;
  // The same arguments make the same counts again. They are searched rather than compared in
  // order, because how the two writers' counts interleave differs from run to run.
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kCountsEach; ++i) {
      made.push_back(madeup::Count("2006/07/0" + std::to_string(w + 1), "2006/07/01 10:00:00", 1,
                                   200, 4, static_cast<uint32_t>(i)));
    }
  }
  for (const ArchivedCount& c : AllCounts(*archive)) {
    EXPECT_NE(std::find(made.begin(), made.end(), c), made.end()) << c.contestDate;
  }
  EXPECT_EQ(IntegrityOf(path), "ok");
}

}  // namespace
