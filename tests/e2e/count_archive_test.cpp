// velmora-count --archive against the simulator, and velmora-archive as
// scripts meet it: the archived count equals the JSON of the same count, bad
// archives leave the ranklist and the exit status alone, a failed load
// records nothing, two counters at once both record, and velmora-archive
// refuses what it cannot do with a clear message and exit 2.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/season_archive.h"
#include "report/json_text.h"
#include "report/sjis_to_utf8.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;

namespace {

// What one finished run left behind. The streams are kept apart because the tests check which of
// them carries a message; exitCode stays -1 for a run that did not end in time or died by a
// signal.
struct Ran {
  int exitCode = -1;
  std::string out, err;
};

// Drains stdout first so the child cannot block on it, then waits for the exit, and takes stderr
// last, when the program has nothing more to add.
Ran RunToEnd(const char* program, const std::vector<std::string>& args) {
  ChildProcess child(program, args, ChildOptions::CapturingStderr());
  Ran ran;
  ran.out = child.ReadAll(120s);
  ran.exitCode = child.Wait(10s);
  ran.err = child.StderrText();
  return ran;
}

// Reads the archive back through SeasonArchive itself, copying the counts in the order
// ForEachCount gives them. It returns a value, so it cannot use ASSERT: an archive that does not
// open records a failure and gives an empty vector, and the callers' checks on the size then fail
// too.
std::vector<ArchivedCount> CountsOf(const std::string& path) {
  std::vector<ArchivedCount> counts;
  std::string error;
  const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
  EXPECT_TRUE(archive) << error;
  if (!archive) return counts;
  EXPECT_TRUE(archive->ForEachCount(
      [&](const ArchivedCount& c) {
        counts.push_back(c);
        return true;
      },
      &error))
      << error;
  return counts;
}

// Every test gets its own directory and its own running simulator. Members are destroyed in
// reverse order, so the simulator is stopped before dir_ goes.
class CountArchiveTest : public testing::Test {
 protected:
  // The order matters to callers that replace a value by position: counting from 0, the ranklist
  // path is element 7 and the archive path element 9.
  std::vector<std::string> CountArgs(const std::string& archive) const {
    return {"--date",           "2006/07/01",
            "--board",          sim_.address(),
            "--name-list-site", sim_.address() + "/",
            "--output",         (dir_ / "ranklist.html").string(),
            "--archive",        archive};
  }

  TestDirectory dir_{"count-archive"};
  BoardSimulator sim_{{"--seed", "31", "--date", "2006/07/01"}};
};

// One run writes both the JSON and the archive, so even the time of the count must agree. The
// comparison goes field by field and then by position through groups, names and ranks, which makes
// a changed order a failure as well.
TEST_F(CountArchiveTest, ArchivedCountEqualsTheJsonOfTheSameCount) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  std::vector<std::string> args = CountArgs(archive);
  args.insert(args.end(), {"--json", (dir_ / "result.json").string()});
  const Ran ran = RunToEnd(VELMORA_COUNT, args);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_NE(ran.err.find("Archived count 1 in " + archive + ": 2006/07/01, counted "),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ran.out.find("Archived"), std::string::npos) << "stdout carries the log only";

  const nlohmann::json json = nlohmann::json::parse(ReadFileText((dir_ / "result.json").string()));
  const std::vector<ArchivedCount> counts = CountsOf(archive);
  // The sizes are asserted before the elements are indexed, here and for the lists below; a
  // shorter list would otherwise be read past its end.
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
  ASSERT_EQ(c.groups.size(), json["groups"].size());
  for (size_t g = 0; g < c.groups.size(); ++g) {
    // The archive hands back Shift_JIS text while the JSON holds UTF-8, so titles and group names
    // are converted before they are compared.
    EXPECT_EQ(SjisToUtf8Text(c.groups[g].title), json["groups"][g]["title"]);
    ASSERT_EQ(c.groups[g].names.size(), json["groups"][g]["names"].size());
    for (size_t n = 0; n < c.groups[g].names.size(); ++n) {
      EXPECT_EQ(SjisToUtf8Text(c.groups[g].names[n]), json["groups"][g]["names"][n]);
    }
  }
  ASSERT_EQ(c.names.size(), json["names"].size());
  // Guards against a comparison that passes because there was hardly anything to compare.
  ASSERT_GT(c.names.size(), 10u);
  for (size_t n = 0; n < c.names.size(); ++n) {
    const nlohmann::json& name = json["names"][n];
    // Names are compared as the hex of their raw bytes, so no conversion can hide a difference.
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
  // Two numbers are checked: the count's place in the whole archive and its place within the day.
  // Both are 2, as the archive holds this one day.
  EXPECT_NE(again.err.find("Archived count 2 in " + archive), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("(count 2 of the day, "), std::string::npos) << again.err;
  EXPECT_EQ(CountsOf(archive).size(), 2u);
}

TEST_F(CountArchiveTest, ABadArchiveLeavesTheRanklistAndTheExitStatusAlone) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string notes = (dir_ / "notes.txt").string();
  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the counter starts.
  std::ofstream(notes) << "not a database\n";
  const Ran ran = RunToEnd(VELMORA_COUNT, CountArgs(notes));
  // The ranklist is the main result: trouble with the archive is told on stderr and leaves the
  // exit code at 0.
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_NE(ran.err.find("Ranklist written to"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("velmora-count: the archive " + notes + " was not updated: " + notes +
                         " is no SQLite database"),
            std::string::npos)
      << ran.err;
  EXPECT_EQ(ReadFileText(notes), "not a database\n");
  EXPECT_TRUE(std::filesystem::exists((dir_ / "ranklist.html").string()));

  // A dash is a mistake in the command line itself, not a file that turns out to be bad, and so it
  // ends with 2.
  const Ran dash = RunToEnd(VELMORA_COUNT, CountArgs("-"));
  EXPECT_EQ(dash.exitCode, 2);
  EXPECT_NE(dash.err.find("--archive - is refused: stdout carries the job's log"),
            std::string::npos)
      << dash.err;
}

TEST_F(CountArchiveTest, AFailedLoadRecordsNothing) {
  // A second simulator with the fixture's seed and date, but with a fault set on the index; the
  // counter is pointed at this one, and sim_ stays idle.
  BoardSimulator failing({"--seed", "31", "--date", "2006/07/01", "--fault", "status",
                          "--fault-paths", "index", "--retry-after", "0"});
  ASSERT_FALSE(failing.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  const Ran ran =
      RunToEnd(VELMORA_COUNT, {"--date", "2006/07/01", "--board", failing.address(),
                               "--name-list-site", failing.address() + "/", "--output",
                               (dir_ / "ranklist.html").string(), "--archive", archive});
  EXPECT_EQ(ran.exitCode, 1) << ran.err;
  EXPECT_NE(ran.err.find("the load failed; nothing archived in " + archive), std::string::npos)
      << ran.err;
  // Not even an empty archive may appear, since a later reader would find a file for a load that
  // failed.
  EXPECT_FALSE(std::filesystem::exists(archive));
}

TEST_F(CountArchiveTest, TwoCountersAtOnceBothRecord) {
  ASSERT_FALSE(sim_.address().empty());
  const std::string archive = (dir_ / "season.db").string();
  std::vector<std::string> first = CountArgs(archive), second = CountArgs(archive);
  // Element 7 is the value of --output. Each counter gets its own ranklist, so the archive is the
  // one output they share.
  first[7] = (dir_ / "one.html").string();
  second[7] = (dir_ / "two.html").string();
  // Both are started before either is waited for, so that their runs can overlap.
  ChildProcess a(VELMORA_COUNT, first, ChildOptions::CapturingStderr());
  ChildProcess b(VELMORA_COUNT, second, ChildOptions::CapturingStderr());
  // The waits below come one after the other. Without a thread draining each stdout, the second
  // counter could block on a full pipe while the first is waited for.
  a.DiscardOutput();
  b.DiscardOutput();
  EXPECT_EQ(a.Wait(120s), 0) << a.StderrText();
  EXPECT_EQ(b.Wait(120s), 0) << b.StderrText();
  for (ChildProcess* child : {&a, &b}) {
    // Either counter may record first, so the number after "Archived count" is left open; the
    // total of two below shows that neither count was lost.
    EXPECT_NE(child->StderrText().find("Archived count "), std::string::npos)
        << child->StderrText();
  }
  EXPECT_EQ(CountsOf(archive).size(), 2u);
}

TEST(ArchiveCommandLineTest, RefusesWhatItCannotDoWithExitTwo) {
  TestDirectory dir("archive-cli");
  const std::string notes = (dir / "notes.txt").string();
  std::ofstream(notes) << "not a database\n";
  const std::string json = (dir / "season.json").string();
  std::ofstream(json) << "{\"archive\":\"velmora season archive\",\"schemaVersion\":2,"
                         "\"counts\":[]}\n";
  // Each row is a command line that must end with 2 and a fragment its stderr must hold. The rows
  // share one directory, where notes.txt serves as a file that is neither a database nor JSON, and
  // season.json as a valid export without counts.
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
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    const Ran ran = RunToEnd(VELMORA_ARCHIVE, args);
    EXPECT_EQ(ran.exitCode, 2) << c.label;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << c.label << ": " << ran.err;
  }
  // The refused commands must leave nothing behind: no archive from the failed import, no site
  // directory from the file that is no database, and notes.txt with its old bytes.
  EXPECT_FALSE(std::filesystem::exists((dir / "new.db").string()));
  EXPECT_FALSE(std::filesystem::exists((dir / "site").string()));
  EXPECT_EQ(ReadFileText(notes), "not a database\n");

  // An empty export gives an empty archive, which lists no day.
  const Ran imported = RunToEnd(VELMORA_ARCHIVE, {(dir / "empty.db").string(), "--import", json});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  const Ran listed = RunToEnd(VELMORA_ARCHIVE, {(dir / "empty.db").string(), "--list"});
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(listed.out, "");
  // Placed last so that it covers the failed imports and the successful one alike: no file with
  // ".import-" in its name may remain.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".import-"), std::string::npos) << entry.path();
  }
}

}  // namespace
