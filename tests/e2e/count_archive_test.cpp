// velmora-count --archive against the simulator, and velmora-archive as
// scripts meet it: the archived count equals the JSON of the same count, an
// archive that cannot be written is a failed output (the ranklist still
// written), --watch refuses at its start an archive it could never record in,
// a failed load records nothing, two counters at once both record,
// velmora-archive --check tells a whole file from a damaged one, and
// velmora-archive refuses what it cannot do with a clear message and exit 2.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/season_archive.h"
#include "tests/support/archived_counts.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

using namespace std::chrono_literals;

namespace {

// Runs velmora-count and velmora-archive as child processes and checks their exit codes, their
// messages and the SQLite file they leave. RunToEnd collects a run's results in this struct, and
// CountsOf then reads the archive back through SeasonArchive, independently of the program that
// wrote it. MakeDamagedArchive and ExecOn prepare files that the programs must refuse or report.
// In velmora-count, exit code 1 means a failed load and 2 a failed or refused output; in
// velmora-archive --check, 1 means damage and 2 a file that cannot be checked.
struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Stdout is drained first so that the child cannot block on it, then its end is awaited, and
// stderr is taken last so that closing messages are included. A child still running after both
// limits leaves exitCode at -1.
Ran RunToEnd(const char* program, const std::vector<std::string>& args) {
  ChildProcess child(program, args, ChildOptions::CapturingStderr());
  Ran ran;
  ran.out = child.ReadAll(120s);
  ran.exitCode = child.Wait(10s);
  ran.err = child.StderrText();
  return ran;
}

// Returns an empty list when the archive does not open. The failure is noted with EXPECT because
// ASSERT returns without a value and cannot stand in a function that returns one; callers' size
// checks then fail too.
std::vector<ArchivedCount> CountsOf(const std::string& path) {
  std::vector<ArchivedCount> counts;
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
  EXPECT_TRUE(archive) << error;
  if (!archive) return counts;
  return AllCounts(*archive);
}

// An archive of two made-up counts at path, every index of which then has its
// root page overwritten with zeros: SQLite's integrity check finds it damaged,
// and recording (which writes through those indexes) meets the damage.
void MakeDamagedArchive(const std::string& path) {
  {
    std::string error;
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    for (const char* at : {"2006/07/01 12:00:00", "2006/07/01 23:30:00"}) {
      ASSERT_TRUE(archive->Record(madeup::Count("2006/07/01", at, 1, 40, 2, 7), nullptr, &error))
          << error;
    }
  }  // the last connection folds the write-ahead log into the file
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<int64_t> roots;
  int64_t pageSize = 0;
  sqlite3_stmt* statement = nullptr;
  // sqlite_master gives for each index the number of the page where its tree starts, including the
  // indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints.
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'index'", -1, &statement,
                     nullptr);
  while (sqlite3_step(statement) == SQLITE_ROW) roots.push_back(sqlite3_column_int64(statement, 0));
  sqlite3_finalize(statement);
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) pageSize = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  // Closed before the bytes are changed below, so that no connection of this test is open on the
  // file while it is overwritten.
  sqlite3_close(db);
  // Without an index or a page size nothing would be overwritten, and the tests would take a whole
  // archive for a damaged one.
  ASSERT_FALSE(roots.empty());
  ASSERT_GT(pageSize, 0);
  // Opening with both in and out keeps the existing content; out alone would truncate the file.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  const std::string zeros(static_cast<size_t>(pageSize), '\0');
  for (const int64_t root : roots) {
    // SQLite numbers its pages from 1, so with 4096-byte pages root page 5 starts at byte (5 - 1)
    // * 4096 = 16384. A zeroed page has no valid tree page type, which is what makes it damaged.
    file.seekp((root - 1) * pageSize);
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  // Flushing brings out write errors that the buffer would hide. An open or a write that failed
  // earlier also shows here, since the stream keeps its failed state.
  ASSERT_TRUE(file.flush());
}

// Runs sql on the file at path, for the tests' hand-made archives.
void ExecOn(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The error text belongs to the connection, so it is read before the close.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

class CountArchiveTest : public testing::Test {
 protected:
  // The order matters to TwoCountersAtOnceBothRecord, which replaces the --output value by its
  // position. Options added by a test go after these.
  std::vector<std::string> CountArgs(const std::string& archive) const {
    return {"--date",           "2006/07/01",
            "--board",          sim_.address(),
            "--name-list-site", sim_.address() + "/",
            "--output",         (dir_ / "ranklist.html").string(),
            "--archive",        archive};
  }

  TestDirectory dir_{"count-archive"};
  // Holds the same day as the --date in CountArgs. A constructor cannot use ASSERT, so the tests
  // that count against this simulator check first that its address is not empty.
  BoardSimulator sim_{{"--seed", "31", "--date", "2006/07/01"}};
};

TEST_F(CountArchiveTest, ArchivedCountEqualsTheJsonOfTheSameCount) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  std::vector<std::string> args = CountArgs(archive);
  // One run writes both the JSON and the archive, so the two describe the same count and even the
  // counting time must agree.
  args.insert(args.end(), {"--json", (dir_ / "result.json").string()});
  const Ran ran = RunToEnd(VELMORA_COUNT, args);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_NE(ran.err.find("Archived count 1 in " + archive + ": 2006/07/01, counted "),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out.find("Archived"), std::string::npos) << "stdout carries the log only";

  const nlohmann::json json = nlohmann::json::parse(ReadFileText((dir_ / "result.json").string()));
  const std::vector<ArchivedCount> counts = CountsOf(archive);
  ASSERT_EQ(counts.size(), 1u);
  const ArchivedCount& c = counts[0];
  EXPECT_EQ(c.contestDate, json["contestDate"]);
  EXPECT_EQ(c.countedAt, json["tallyTime"]);
  EXPECT_EQ(c.board, json["board"]);
  EXPECT_EQ(c.maxNamesPerVote, json["maxNamesPerVote"]);
  EXPECT_EQ(c.useNameList, json["useNameList"]);
  EXPECT_EQ(c.nameListLoaded, json["nameListLoaded"]);
  EXPECT_EQ(c.nameListApplied, json["nameListApplied"]);
  EXPECT_EQ(c.totalVotes, json["totalVotes"]);
  EXPECT_EQ(c.invalidTimeVotes, json["invalidTimeVotes"]);
  EXPECT_EQ(c.repeatedCodeVotes, json["repeatedCodeVotes"]);
  EXPECT_EQ(c.tooManyNamesVotes, json["tooManyNamesVotes"]);
  EXPECT_EQ(c.validVotes, json["validVotes"]);
  // Sizes are asserted before the loops because both sides are indexed by the same position, and
  // reading a const JSON array past its end is undefined.
  ASSERT_EQ(c.groups.size(), json["groups"].size());
  for (size_t g = 0; g < c.groups.size(); ++g) {
    // The archive holds these texts as Shift_JIS bytes and the JSON holds UTF-8, so they are
    // converted before the comparison.
    EXPECT_EQ(SjisToUtf8Text(c.groups[g].title), json["groups"][g]["title"]);
    ASSERT_EQ(c.groups[g].names.size(), json["groups"][g]["names"].size());
    for (size_t n = 0; n < c.groups[g].names.size(); ++n) {
      EXPECT_EQ(SjisToUtf8Text(c.groups[g].names[n]), json["groups"][g]["names"][n]);
    }
  }
  ASSERT_EQ(c.names.size(), json["names"].size());
  // Guards against a comparison of lists too short to show anything.
  ASSERT_GT(c.names.size(), 10u);
  for (size_t n = 0; n < c.names.size(); ++n) {
    const nlohmann::json& name = json["names"][n];
    // Names are compared as the hex of their raw bytes, so no text conversion can hide a
    // difference.
    EXPECT_EQ(HexOfBytes(c.names[n].name), name["nameHex"]);
    EXPECT_EQ(c.names[n].votes, name["votes"]);
    EXPECT_EQ(c.names[n].listed, name["listed"]);
    ASSERT_EQ(c.names[n].ranks.size(), name["ranks"].size());
    for (size_t r = 0; r < c.names[n].ranks.size(); ++r) {
      EXPECT_EQ(c.names[n].ranks[r].table, name["ranks"][r]["table"]);
      EXPECT_EQ(c.names[n].ranks[r].rank, name["ranks"][r]["rank"]);
    }
  }

  // A recount adds a count of the same day.
  const Ran again = RunToEnd(VELMORA_COUNT, CountArgs(archive));
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_NE(again.err.find("Archived count 2 in " + archive), std::string::npos) << again.err;
  // Two numbers are checked, the count's place in the archive and its place within the day. Both
  // are 2 here because the archive holds a single day.
  EXPECT_NE(again.err.find("(count 2 of the day, "), std::string::npos) << again.err;
  EXPECT_EQ(CountsOf(archive).size(), 2u);
}

// A count not archived is a failed output: exit 2 with the cause, while the
// ranklist is written as the load decides and the file is left alone.
TEST_F(CountArchiveTest, AnArchiveThatCannotBeWrittenIsAFailedOutput) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string notes = (dir_ / "notes.txt").string();
  std::ofstream(notes) << "not a database\n";
  const std::string damaged = (dir_ / "damaged.db").string();
  MakeDamagedArchive(damaged);
  const struct {
    const char* label;
    std::string archive;
    std::vector<std::string> says;
  } cases[] = {
      {"no database", notes, {" was not updated: " + notes + " is no SQLite database"}},
      {"damaged", damaged, {" is damaged (", "velmora-archive " + damaged + " --check"}},
  };
  for (const auto& c : cases) {
    // Removed in each turn, so that the file found afterwards must come from this run and not from
    // the case before.
    std::filesystem::remove(dir_ / "ranklist.html");
    const Ran ran = RunToEnd(VELMORA_COUNT, CountArgs(c.archive));
    EXPECT_EQ(ran.exitCode, 2) << c.label << ": " << ran.err;
    EXPECT_NE(ran.err.find("Ranklist written to"), std::string::npos) << c.label << ": " << ran.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "ranklist.html")) << c.label;
    for (const std::string& words : c.says) {
      EXPECT_NE(ran.err.find(words), std::string::npos) << c.label << ": " << ran.err;
    }
  }
  // The text file given as an archive must keep its exact bytes; SQLite must not have turned it
  // into a database.
  EXPECT_EQ(ReadFileText(notes), "not a database\n");

  const Ran dash = RunToEnd(VELMORA_COUNT, CountArgs("-"));
  EXPECT_EQ(dash.exitCode, 2);
  EXPECT_NE(dash.err.find("--archive - is refused: stdout carries the job's log"),
            std::string::npos)
      << dash.err;
}

// Another writer that holds the archive past the busy timeout (10 s).
TEST_F(CountArchiveTest, AnArchiveLockedPastTheTimeoutIsAFailedOutput) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  // A first run without a lock creates the archive with one count, so the second run meets an
  // existing file and the final size has a known start.
  ASSERT_EQ(RunToEnd(VELMORA_COUNT, CountArgs(archive)).exitCode, 0);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(archive.c_str(), &holder), SQLITE_OK);
  // BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first write, and
  // holds it until the ROLLBACK after the run. The counter's own write has to wait for it.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const Ran ran = RunToEnd(VELMORA_COUNT, CountArgs(archive));
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  EXPECT_EQ(ran.exitCode, 2) << ran.err;
  EXPECT_NE(ran.err.find("Ranklist written to"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find(archive + " stayed locked by another program for 10 s"), std::string::npos)
      << ran.err;
  // The count left is that of the first run; the locked-out run added nothing.
  EXPECT_EQ(CountsOf(archive).size(), 1u);
}

TEST_F(CountArchiveTest, AReadOnlyArchiveIsAFailedOutput) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only files; run as another user";
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  // The archive must exist before its permissions are changed, so a normal run creates it first.
  ASSERT_EQ(RunToEnd(VELMORA_COUNT, CountArgs(archive)).exitCode, 0);
  std::filesystem::permissions(archive, std::filesystem::perms::owner_read);
  const Ran ran = RunToEnd(VELMORA_COUNT, CountArgs(archive));
  std::filesystem::permissions(archive, std::filesystem::perms::owner_all);
  EXPECT_EQ(ran.exitCode, 2) << ran.err;
  EXPECT_NE(ran.err.find(archive + " is read-only for this user"), std::string::npos) << ran.err;
}

// A full disk, on a small file system of the child's own: velmora-count runs
// in a mount namespace of its own (unshare), where a tmpfs of 256 KiB, filled
// but for a few KiB, holds the archive; the ranklist goes elsewhere.
TEST_F(CountArchiveTest, AFullDiskIsAFailedOutputInItsOwnWords) {
  ASSERT_FALSE(sim_.address().empty());
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) {
    GTEST_SKIP() << "needs root and unshare to mount a small tmpfs of the test's own";
  }
  const std::string small = (dir_ / "small").string();
  std::filesystem::create_directory(small);
  // The tmpfs holds 262144 bytes and the filler takes 253952, which leaves 8192 bytes, or two
  // pages of 4 KiB. A failed mount stops the && chain before the counter starts, while a failing
  // head is let through. Through exec the counter takes the shell's place, so its exit code is the
  // one the test sees.
  std::string command = "mount -t tmpfs -o size=256k tmpfs '" + small +
                        "' && (head -c 253952 /dev/zero > '" + small +
                        "/filler' || true) && exec '" + VELMORA_COUNT + "'";
  // Each argument is put in single quotes for the shell, which holds as long as none contains a
  // single quote itself.
  for (const std::string& arg : CountArgs(small + "/season.db")) command += " '" + arg + "'";
  const Ran ran =
      RunToEnd("/usr/bin/unshare", {"--mount", "--propagation", "private", "sh", "-c", command});
  // Even root may be denied a mount, as in some containers. The mount command's own message on
  // stderr tells this from a failure of the counter, and the test is skipped.
  if (ran.err.find("mount:") != std::string::npos) GTEST_SKIP() << "cannot mount: " << ran.err;
  EXPECT_EQ(ran.exitCode, 2) << ran.err;
  EXPECT_NE(ran.err.find("Ranklist written to"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("no room left on the disk for " + small + "/season.db"), std::string::npos)
      << ran.err;
}

// --watch checks the archive before its first job: one it could never record
// in ends the run at once with exit 2, so a service stops for an operator.
TEST_F(CountArchiveTest, WatchRefusesAtItsStartAnArchiveItCouldNeverRecordIn) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string notes = (dir_ / "notes.txt").string();
  std::ofstream(notes) << "not a database\n";
  const std::string damaged = (dir_ / "damaged.db").string();
  MakeDamagedArchive(damaged);
  const std::string newer = (dir_ / "newer.db").string();
  {
    std::string error;
    ASSERT_TRUE(SeasonArchive::Open(newer, SeasonArchive::Mode::kRecord, &error)) << error;
  }
  // user_version is an integer in the database header that SQLite leaves to the application.
  // Raising it makes an otherwise good archive look like one of a later schema.
  ExecOn(newer, "PRAGMA user_version = 99");
  const struct {
    const char* label;
    std::string archive;
    const char* says;
  } cases[] = {
      {"no database", notes, " is no SQLite database"},
      {"damaged", damaged, " is damaged ("},
      {"newer schema", newer, " is an archive of schema version 99"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = CountArgs(c.archive);
    args.push_back("--watch");
    const Ran ran = RunToEnd(VELMORA_COUNT, args);
    // A watch that had started would run on until signalled, past both limits of RunToEnd, and
    // give -1 instead of 2.
    EXPECT_EQ(ran.exitCode, 2) << c.label << ": " << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.label << ": " << ran.err;
    // The job's log goes to stdout, so empty output shows that the refusal came before the first
    // job.
    EXPECT_EQ(ran.out, "") << c.label << ": no job ran";
  }
  EXPECT_EQ(ReadFileText(notes), "not a database\n");
}

TEST(ArchiveCheckTest, TellsAWholeArchiveFromADamagedOneAndAnUnreadableOne) {
  TestDirectory dir("archive-check");
  const std::string whole = (dir / "whole.db").string();
  {
    std::string error;
    // Opened in a block of its own, so the connection is closed before velmora-archive opens the
    // file.
    const auto archive = SeasonArchive::Open(whole, SeasonArchive::Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Record(madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 40, 2, 7),
                                nullptr, &error))
        << error;
  }
  const std::string damaged = (dir / "damaged.db").string();
  MakeDamagedArchive(damaged);
  const std::string notes = (dir / "notes.txt").string();
  std::ofstream(notes) << "not a database\n";
  const struct {
    const char* label;
    std::string archive;
    int exitCode;
    std::string says;  // on stdout for 0 and 1, on stderr for 2
  } cases[] = {
      {"whole", whole, 0, whole + " is whole.\n"},
      {"damaged", damaged, 1, damaged + " is damaged:\n"},
      {"no database", notes, 2, " is no SQLite database"},
      {"missing", (dir / "missing.db").string(), 2, " does not exist"},
  };
  for (const auto& c : cases) {
    const Ran ran = RunToEnd(VELMORA_ARCHIVE, {c.archive, "--check"});
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.label << ": " << ran.out << ran.err;
    // A result of the check, whole or damaged, is printed on stdout; the reason why no check was
    // possible goes to stderr.
    const std::string& text = c.exitCode == 2 ? ran.err : ran.out;
    EXPECT_NE(text.find(c.says), std::string::npos) << c.label << ": " << text;
  }
  // The check changes nothing, not even a file of an older schema.
  ExecOn(whole, "PRAGMA user_version = 1");
  // Read after the version was set to 1, so the comparison below sees only what the check itself
  // might change, such as an upgrade of the schema.
  const std::string before = ReadFileText(whole);
  EXPECT_EQ(RunToEnd(VELMORA_ARCHIVE, {whole, "--check"}).exitCode, 0);
  EXPECT_EQ(ReadFileText(whole), before);
  EXPECT_NE(ReadFileText(damaged).size(), 0u);
}

TEST_F(CountArchiveTest, AFailedLoadRecordsNothing) {
  // A simulator of its own, told to fail on the index, replaces the fixture's in this test. The
  // counter's load must therefore fail.
  BoardSimulator failing({"--seed", "31", "--date", "2006/07/01", "--fault", "status",
                          "--fault-paths", "index", "--retry-after", "0"});
  ASSERT_FALSE(failing.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  const Ran ran =
      RunToEnd(VELMORA_COUNT, {"--date", "2006/07/01", "--board", failing.address(),
                               "--name-list-site", failing.address() + "/", "--output",
                               (dir_ / "ranklist.html").string(), "--archive", archive});
  // The code is that of the failed load, 1, and not 2: a count left out of the archive for this
  // reason is no failed output.
  EXPECT_EQ(ran.exitCode, 1) << ran.err;
  EXPECT_NE(ran.err.find("the load failed; nothing archived in " + archive), std::string::npos)
      << ran.err;
  // Not even an empty archive may be created when there is nothing to record.
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(CountArchiveTest, TwoCountersAtOnceBothRecord) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  std::vector<std::string> first = CountArgs(archive), second = CountArgs(archive);
  // Index 7 in CountArgs is the value after --output: date, board and name-list site take
  // positions 0 to 5, and --output itself is at 6. Separate ranklists leave the archive as the
  // only file both runs write.
  first[7] = (dir_ / "one.html").string();
  second[7] = (dir_ / "two.html").string();
  ChildProcess a(VELMORA_COUNT, first, ChildOptions::CapturingStderr());
  ChildProcess b(VELMORA_COUNT, second, ChildOptions::CapturingStderr());
  // Both children run before either is awaited, and nobody reads b's stdout during the wait for a.
  // Without the draining threads a full pipe could hold up either one.
  a.DiscardOutput();
  b.DiscardOutput();
  EXPECT_EQ(a.Wait(120s), 0) << a.StderrText();
  EXPECT_EQ(b.Wait(120s), 0) << b.StderrText();
  for (ChildProcess* child : {&a, &b}) {
    EXPECT_NE(child->StderrText().find("Archived count "), std::string::npos)
        << child->StderrText();
  }
  // Both counts must be there, so neither writer replaced or lost the other's.
  EXPECT_EQ(CountsOf(archive).size(), 2u);
}

TEST(ArchiveCommandLineTest, RefusesWhatItCannotDoWithExitTwo) {
  TestDirectory dir("archive-cli");
  const std::string notes = (dir / "notes.txt").string();
  std::ofstream(notes) << "not a database\n";
  const std::string json = (dir / "season.json").string();
  // A valid export with no counts, so that cases using it are refused for their arguments and not
  // for the content of this file. It is also the input of the successful import at the end.
  std::ofstream(json) << "{\"archive\":\"velmora season archive\",\"schemaVersion\":2,"
                         "\"counts\":[]}\n";
  const struct {
    const char* label;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {"nothing to do", {(dir / "a.db").string()}, "say what to do"},
      {"no archive", {"--list"}, "FILE is required"},
      {"alias without site",
       {(dir / "a.db").string(), "--json", json, "--alias", notes},
       "--site DIR too"},
      {"import with a read", {(dir / "a.db").string(), "--import", json, "--list"}, "goes alone"},
      {"missing archive", {(dir / "missing.db").string(), "--list"}, "does not exist"},
      {"no database", {notes, "--site", (dir / "site").string()}, "is no SQLite database"},
      {"import over a file", {notes, "--import", json}, "exists already"},
      {"import of no export", {(dir / "new.db").string(), "--import", notes}, "no JSON document"},
      {"version with more", {"--version", "extra"}, "take no other argument"},
      {"help with more", {(dir / "a.db").string(), "--list", "--help"}, "take no other argument"},
      {"a second archive",
       {(dir / "a.db").string(), (dir / "b.db").string(), "--list"},
       "not expected"},
      {"check with a read", {(dir / "a.db").string(), "--check", "--list"}, "goes alone"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const Ran ran = RunToEnd(VELMORA_ARCHIVE, args);
    EXPECT_EQ(ran.exitCode, 2) << c.label;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.label << ": " << ran.err;
  }
  // Refused commands leave nothing behind: neither the archive of the failed import nor the site
  // directory exists.
  EXPECT_FALSE(std::filesystem::exists((dir / "new.db").string()));
  EXPECT_FALSE(std::filesystem::exists((dir / "site").string()));
  // This file was given as an archive, as an alias file, as an import target and as an import
  // source, and must be unchanged after all four.
  EXPECT_EQ(ReadFileText(notes), "not a database\n");

  // An empty export gives an empty archive, which lists no day.
  const Ran imported = RunToEnd(VELMORA_ARCHIVE, {(dir / "empty.db").string(), "--import", json});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const Ran listed = RunToEnd(VELMORA_ARCHIVE, {(dir / "empty.db").string(), "--list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  // Covers the refused imports as well as the good one: no file with .import- in its name may
  // remain in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".import-"), std::string::npos) << entry.path();
  }
}

}  // namespace
