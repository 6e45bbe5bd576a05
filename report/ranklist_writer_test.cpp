/*
 * Checks the HTML ranklist, the ranking order and the group lookups. Fixed days are compared with
 * stored pages, and random days with tables worked out from the literal exchange procedure and the
 * linear lookups. Failing writes are provoked by a file size limit in a child process and, where
 * it exists, by /dev/full.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "counting/rank_order.h"
#include "counting/records.h"
#include "tests/support/file_text.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/test_directory.h"

namespace {

namespace fs = std::filesystem;

// The exchange procedure word for word, as the reference for the ranking order.
std::vector<std::size_t> LiteralExchangeOrder(const std::vector<int32_t>& votes) {
  // With votes {2, 1, 1, 3} the order starts as 0, 1, 2, 3. At i = 0 entry 3 beats entry 0, giving
  // 3, 1, 2, 0; at i = 1 entry 0 beats entry 1, giving 3, 0, 2, 1. The tied entries 1 and 2 end up
  // reversed, so a stable sort would not match.
  std::vector<std::size_t> order(votes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  for (std::size_t i = 0; i < order.size(); ++i) {
    for (std::size_t j = i + 1; j < order.size(); ++j) {
      if (votes[order[i]] < votes[order[j]]) std::swap(order[i], order[j]);
    }
  }
  return order;
}

// Lines without their line feeds; a last line without one is kept as it is.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // The marker makes a page without its final line feed differ from one that has it.
      lines.push_back(text.substr(start) + "<no line feed>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Reports the first differing line instead of two whole pages. Running to the longer of the two
// lets a missing or extra tail show up against the end marker.
testing::AssertionResult SameLines(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = SplitLines(expected);
  const std::vector<std::string> got = SplitLines(actual);
  for (std::size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string wantLine = i < want.size() ? want[i] : "<end of file>";
    const std::string gotLine = i < got.size() ? got[i] : "<end of file>";
    if (wantLine != gotLine) {
      return testing::AssertionFailure()
             << "first difference at line " << i + 1 << "\n  expected: " << wantLine
             << "\n  written:  " << gotLine;
    }
  }
  // A text that lacks its last line feed and one that spells out the marker would split into the
  // same lines; comparing the bytes tells them apart.
  if (expected != actual) return testing::AssertionFailure() << "same lines, different bytes";
  return testing::AssertionSuccess();
}

// RANKLIST_TESTDATA_DIR must be defined as a path when this is compiled.
fs::path Expected(const char* name) {
  return fs::path(RANKLIST_TESTDATA_DIR) / name;
}

// The counters are fixed and do not follow from votesByName, so a page shows whether they are
// printed as given. They add up: 3 + 2 + 1 + 14 = 20.
TallyResult Result(std::map<std::string, int32_t> votesByName) {
  TallyResult result;
  result.totalVotes = 20;
  result.invalidTimeVotes = 3;
  result.repeatedCodeVotes = 2;
  result.tooManyNamesVotes = 1;
  result.validVotes = 14;
  result.tallyTime = At(2006, 3, 5, 9, 7, 5);
  result.votesByName = std::move(votesByName);
  return result;
}

// The expected order is D, A, C, B with ranks 1, 2, 3, 3.
TallyResult Ties() {
  return Result({{"<<A>>", 2}, {"<<B>>", 1}, {"<<C>>", 1}, {"<<D>>", 3}});
}

// B is in both groups, E is listed but not counted, X and Y are in neither.
TallyResult GroupVotes() {
  // Ranks are per table, and these counts show it: B is behind A and F in the whole ranking, which
  // would make it third, but it ranks 2 in either group.
  return Result({{"<<A>>", 5},
                 {"<<B>>", 3},
                 {"<<C>>", 3},
                 {"<<D>>", 1},
                 {"<<F>>", 5},
                 {"<<X>>", 3},
                 {"<<Y>>", 1}});
}

CounterOptions ListState(bool loaded, bool useList, std::vector<NameGroup> groups) {
  CounterOptions options;
  options.nameListLoaded = loaded;
  options.useNameList = useList;
  options.groups = std::move(groups);
  return options;
}

std::vector<NameGroup> TwoGroups() {
  // The names of a NameGroup come first in the braces and its title second.
  return {{{"<<A>>", "<<B>>", "<<E>>"}, "Group One"},
          {{"<<F>>", "<<B>>", "<<C>>", "<<D>>"}, "Group Two"}};
}

// No name has votes, yet the groups passed along with this result must still get their tables.
TallyResult NothingCounted() {
  TallyResult result = Result({});
  result.totalVotes = 4;
  result.invalidTimeVotes = 4;
  result.repeatedCodeVotes = 0;
  result.tooManyNamesVotes = 0;
  result.validVotes = 0;
  return result;
}

TallyResult MarkupVotes() {
  // The "&" and the quote must stay as they are, while the ">" inside "a>b" must become an entity
  // just like the markers around the name.
  return Result({{"<<Tom&Jerry\x81\x97Works>>", 2}, {"<<Q\"uote>>", 1}, {"<<a>b>>", 1}});
}

std::vector<NameGroup> MarkupGroup() {
  return {{{"<<Tom&Jerry\x81\x97Works>>"}, "<i>Cats & \"Dogs\"</i> \x81\x97"}};
}

struct WriterCase {
  const char* label;
  TallyResult result;
  CounterOptions options;
  const char* expectedFile;
};

TEST(WriteHtml, WritesTheExpectedPage) {
  // A cleared switch and a list that is not loaded must give the same page, so those two cases
  // share one expected file.
  const WriterCase cases[] = {
      {"no list ever loaded, tied counts", Ties(), CounterOptions{}, "ties.html"},
      {"list loaded without groups", Ties(), ListState(true, true, {}), "loaded_no_groups.html"},
      {"groups in use", GroupVotes(), ListState(true, true, TwoGroups()), "groups_in_use.html"},
      {"groups, filter switch cleared", GroupVotes(), ListState(true, false, TwoGroups()),
       "groups_not_in_use.html"},
      {"groups, list not loaded", GroupVotes(), ListState(false, true, TwoGroups()),
       "groups_not_in_use.html"},
      {"nothing counted", NothingCounted(), ListState(true, true, TwoGroups()), "empty_count.html"},
      {"markup in a title and in names", MarkupVotes(), ListState(true, true, MarkupGroup()),
       "markup.html"},
  };
  const TestDirectory dir("ranklist-test");
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case writes to the same path and so replaces the page of the case before.
    const fs::path out = dir / "ranklist.html";
    ASSERT_TRUE(c.result.WriteHtml(out.string(), c.options));
    EXPECT_TRUE(SameLines(ReadFileText(Expected(c.expectedFile)), ReadFileText(out)));
  }
}

TEST(WriteHtml, TruncatesAnExistingFile) {
  const TestDirectory dir("ranklist-test");
  const fs::path out = dir / "ranklist.html";
  // Far longer than a page of four names, so bytes left over from the old file would show as extra
  // text.
  std::ofstream(out, std::ios::binary) << std::string(20000, 'x');
  ASSERT_TRUE(Ties().WriteHtml(out.string(), CounterOptions{}));
  EXPECT_TRUE(SameLines(ReadFileText(Expected("ties.html")), ReadFileText(out)));
}

TEST(WriteHtml, ReturnsFalseAndCreatesNothingWhenTheFileCannotBeOpened) {
  const TestDirectory dir("ranklist-test");
  fs::create_directory(dir / "a directory");
  // The parent directory does not exist, so opening must fail, and the call must not create it.
  const fs::path missing = dir / "missing";
  EXPECT_FALSE(Ties().WriteHtml((missing / "ranklist.html").string(), CounterOptions{}));
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(Ties().WriteHtml((dir / "a directory").string(), CounterOptions{}));
  EXPECT_TRUE(fs::is_directory(dir / "a directory"));
}

// A day whose page is larger than one stdio buffer, so that a limit below
// the buffer shows only at the last flush and a limit past it at a write.
TallyResult ManyNames() {
  TallyResult result = Result({});
  // Counts run from 1 to 7, so the 400 names are full of ties.
  for (int n = 0; n < 400; ++n) result.votesByName["<<Name" + std::to_string(n) + ">>"] = n % 7 + 1;
  return result;
}

// Chooses the WriteHtml overload the child calls: the one given a path or the one given an open
// stream.
enum class Target { kPath, kStream };

// Runs one write in a child whose file size limit is limitBytes (SIGXFSZ
// ignored, so the write fails with EFBIG); true when WriteHtml reported success.
bool WriteUnderFileSizeLimit(const std::string& path, long limitBytes, Target target) {
  // The limit holds for a whole process, so it is set in a child and the test itself can go on
  // writing.
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit = {static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
    std::signal(SIGXFSZ, SIG_IGN);
    // Status 3 is kept apart from 0 and 1, which carry the answer of WriteHtml, so a failed setup
    // is not taken for a failed write.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    bool ok = false;
    if (target == Target::kPath) {
      ok = ManyNames().WriteHtml(path, CounterOptions{});
    } else if (std::FILE* out = std::fopen(path.c_str(), "w")) {
      ok = ManyNames().WriteHtml(out, CounterOptions{});
      // This overload leaves the stream open, and its answer is already in ok.
      std::fclose(out);
    }
    // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
    // which could otherwise print the same output twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // child < 0 is tested first, because waitpid given -1 would wait for any child.
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    ADD_FAILURE() << "the writing child did not end normally";
    return true;
  }
  EXPECT_NE(WEXITSTATUS(status), 3) << "setrlimit failed";
  // Status 3 gives false as well; the expectation above is what makes it visible.
  return WEXITSTATUS(status) == 0;
}

TEST(WriteHtml, ReturnsFalseWhenAWriteOrTheCloseFails) {
  const TestDirectory dir("ranklist-test");
  const fs::path out = dir / "ranklist.html";
  // The page written without a limit supplies the size for the limits below and the bytes a
  // successful write must match.
  ASSERT_TRUE(ManyNames().WriteHtml(out.string(), CounterOptions{}));
  const std::string whole = ReadFileText(out);
  // Half the page is then more than 1.5 * BUFSIZ, so the cases that use that limit get past one
  // buffer before they fail.
  ASSERT_GT(whole.size(), 3u * BUFSIZ);

  // The last case pins the boundary: a file may grow to exactly its limit, so the whole page must
  // succeed.
  const struct {
    const char* label;
    long limitBytes;
    Target target;
    bool ok;
  } cases[] = {
      {"limit below one buffer: the last flush fails", 1000, Target::kPath, false},
      {"limit past one buffer: a write fails", static_cast<long>(whole.size() / 2), Target::kPath,
       false},
      {"open stream, limit past one buffer", static_cast<long>(whole.size() / 2), Target::kStream,
       false},
      {"limit of exactly the page", static_cast<long>(whole.size()), Target::kPath, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Whatever is read back below was then written under this case's limit.
    fs::remove(out);
    EXPECT_EQ(WriteUnderFileSizeLimit(out.string(), c.limitBytes, c.target), c.ok);
    const std::string written = ReadFileText(out);
    // A failed write may leave part of the page behind, so just its size is bounded here.
    EXPECT_LE(written.size(), static_cast<size_t>(c.limitBytes));
    if (c.ok) {
      EXPECT_EQ(written, whole);
    }
  }

  // A full disk, as /dev/full answers every write.
  if (fs::exists("/dev/full")) {
    // The device can be opened, so false has to come from the writing, the flush or the close.
    EXPECT_FALSE(ManyNames().WriteHtml("/dev/full", CounterOptions{}));
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // The caller does the closing here, so WriteHtml must notice the failure through its own
    // flush.
    EXPECT_FALSE(ManyNames().WriteHtml(full, CounterOptions{}));
    std::fclose(full);
  }
}

// One table row as the reader sees it.
struct Row {
  std::string name;  // escaped as written
  int votes;
  bool red;
  bool operator==(const Row&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row; a
// mismatch then prints readable rows.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name << " " << row.votes << (row.red ? " red" : "");
}

// The rows of every table, in file order; each table starts at its header row.
std::vector<std::vector<Row>> ReadTables(const std::string& page) {
  std::vector<std::vector<Row>> tables;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    // Must equal the header row WriteSection prints, or no table is found and every comparison
    // fails.
    if (line == "  <tr><td>Rank</td><td>Name</td><td>Votes</td></tr>") {
      tables.emplace_back();
      continue;
    }
    // Skips lines that are not rows; the check for an empty list keeps back() below valid.
    if (line.rfind("  <tr", 0) != 0 || tables.empty()) continue;
    // 9 is the length of the separator. The first one ends the rank and the second ends the name,
    // which cannot contain a separator itself because its "<" is escaped. The rank is skipped and
    // so not compared.
    const std::size_t nameStart = line.find("</td><td>") + 9;
    const std::size_t nameEnd = line.find("</td><td>", nameStart);
    Row row;
    row.name = line.substr(nameStart, nameEnd - nameStart);
    // stoi stops at the "<" after the digits.
    row.votes = std::stoi(line.substr(nameEnd + 9));
    row.red = line.rfind("  <tr bgcolor=ff7777>", 0) == 0;
    tables.back().push_back(row);
  }
  return tables;
}

std::string NameNumber(int number) {
  char text[16];
  std::snprintf(text, sizeof text, "N%04d", number);
  return text;
}

// Random counts with many ties, and random groups that overlap, list a name
// more than once and leave some counted names out; the last rounds have
// hundreds of small groups. Every table must hold the rows the linear lookups
// select, in the order of the literal exchange procedure.
TEST(WriteHtml, TablesFollowTheExchangeOrderAndTheGroupLookups) {
  // A fixed seed repeats the same days in every run.
  std::mt19937 random(20060305);
  const TestDirectory dir("ranklist-test");
  const fs::path out = dir / "ranklist.html";
  for (int round = 0; round < 26; ++round) {
    SCOPED_TRACE(round);
    // Rounds 0 to 19 have 0 to 4 groups, and rounds 20 to 25 have 200 to 499.
    const bool manyGroups = round >= 20;
    TallyResult result = Result({});
    // Rounds 4, 9, 14, 19 and 24 clear the filter switch, so every name then belongs to every
    // group.
    CounterOptions options = ListState(true, round % 5 != 4, {});
    options.groups.resize(manyGroups ? 200 + random() % 300 : random() % 5);
    const int names = static_cast<int>(random() % 300);
    for (int n = 0; n < names; ++n) {
      const std::string name = "<<" + NameNumber(n) + ">>";
      // About one name in four gets no votes but may still be listed below; it must not appear in
      // a table.
      if (random() % 4 != 0) result.votesByName[name] = static_cast<int32_t>(1 + random() % 6);
      if (manyGroups) {
        // Up to two picks per name, which may hit the same group twice.
        for (unsigned k = random() % 3; k > 0; --k)
          options.groups[random() % options.groups.size()].names.push_back(name);
        continue;
      }
      for (NameGroup& group : options.groups) {
        // Two separate draws can list a name twice in one group; its table must still hold it
        // once.
        if (random() % 3 == 0) group.names.push_back(name);
        if (random() % 10 == 0) group.names.push_back(name);
      }
    }

    // Filled in the map's order, the same input order BuildRanking gives to RankOrder, since the
    // order of ties depends on it.
    std::vector<std::string> keys;
    std::vector<int32_t> votes;
    for (const auto& [name, count] : result.votesByName) {
      keys.push_back(name);
      votes.push_back(count);
    }
    const std::vector<std::size_t> order = LiteralExchangeOrder(votes);
    // One table per group, and the remainder at the back.
    std::vector<std::vector<Row>> want(options.groups.size() + 1);
    for (const std::size_t k : order) {
      const std::string& name = keys[k];
      // Swaps the two-byte markers for their escaped form: "<<N0007>>" has 9 bytes, so substr(2,
      // 5) gives "N0007".
      const Row row{"&lt;&lt;" + name.substr(2, name.size() - 4) + "&gt;&gt;", votes[k],
                    !options.IsInAnyGroup(name)};
      bool inSome = false;
      for (std::size_t g = 0; g < options.groups.size(); ++g) {
        if (options.IsInGroup(name, static_cast<int32_t>(g))) {
          want[g].push_back(row);
          inSome = true;
        }
      }
      // With the switch cleared IsInGroup holds for each group, so the remainder gets names only
      // when there are no groups.
      if (!inSome) want.back().push_back(row);
    }

    ASSERT_TRUE(result.WriteHtml(out.string(), options));
    EXPECT_EQ(ReadTables(ReadFileText(out)), want);
  }
}

TEST(RankOrder, EqualCountsFollowTheExchangeProcedure) {
  EXPECT_EQ(RankOrder({2, 1, 1, 3}), (std::vector<std::size_t>{3, 0, 2, 1}));
  EXPECT_EQ(RankOrder({}), std::vector<std::size_t>{});
  EXPECT_EQ(RankOrder({7}), std::vector<std::size_t>{0});
}

TEST(RankOrder, MatchesTheLiteralExchangeOnRandomCountsWithManyTies) {
  std::mt19937 random(1141488000);
  for (int round = 0; round < 3000; ++round) {
    // The reference is quadratic, so just the last 100 rounds go up to 1499 entries; the others
    // stay below 40.
    const std::size_t size = random() % (round < 2900 ? 40 : 1500);
    const int32_t spread = 1 + static_cast<int32_t>(random() % (round % 3 == 0 ? 4 : 12));
    std::vector<int32_t> votes(size);
    // Every seventh round moves the counts down by 2, which brings in negative ones.
    for (int32_t& v : votes) v = static_cast<int32_t>(random() % spread) - (round % 7 == 0 ? 2 : 0);
    const std::vector<std::size_t> want = LiteralExchangeOrder(votes);
    const std::vector<std::size_t> got = RankOrder(votes);
    ASSERT_EQ(got, want) << "round " << round << ", " << size << " entries";
  }
}

TEST(RankOrder, MatchesTheLiteralExchangeOnExtremeCounts) {
  // The extreme values would overflow a comparison done by subtraction. The other cases are
  // rising, falling, all equal and interleaved ties.
  const std::vector<std::vector<int32_t>> cases = {
      {INT32_MIN, INT32_MAX, INT32_MIN, 0, INT32_MAX},
      {1, 2, 3, 4, 5, 6, 7, 8},
      {8, 7, 6, 5, 4, 3, 2, 1},
      {3, 3, 3, 3, 3},
      {1, 1, 2, 2, 1, 1, 2, 2, 3, 1, 3, 1},
  };
  for (const auto& votes : cases) EXPECT_EQ(RankOrder(votes), LiteralExchangeOrder(votes));
}

TEST(GroupLookups, ExactBytesWhileTheListIsInUse) {
  const CounterOptions options =
      ListState(true, true, {{{"<<AB\x81\x97x>>", "<<C>>"}, "one"}, {{"<<C>>", "<<D>>"}, "two"}});
  EXPECT_TRUE(options.IsInAnyGroup("<<D>>"));
  EXPECT_FALSE(options.IsInAnyGroup("<<AB>>"));
  EXPECT_FALSE(options.IsInAnyGroup("<<ab\x81\x97x>>"));
  EXPECT_FALSE(options.IsInAnyGroup("<<C>> "));
  EXPECT_TRUE(options.IsInGroup("<<C>>", 0));
  EXPECT_TRUE(options.IsInGroup("<<C>>", 1));
  EXPECT_FALSE(options.IsInGroup("<<D>>", 0));
  EXPECT_TRUE(options.IsInGroup("<<D>>", 1));
}

TEST(GroupLookups, IndexesOutOfRange) {
  // The name is in both groups, so a false answer while the list is in use can come only from the
  // index.
  const std::vector<NameGroup> groups = {{{"<<C>>"}, "one"}, {{"<<C>>"}, "two"}};
  struct Case {
    const char* label;
    CounterOptions options;
    bool answer;  // for every index out of range, and for IsInAnyGroup of an unlisted name
  } cases[] = {
      {"in use", ListState(true, true, groups), false},
      {"filter switch cleared", ListState(true, false, groups), true},
      {"list not loaded", ListState(false, true, groups), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const int32_t index : {-1, 2, 3, INT32_MIN, INT32_MAX}) {
      EXPECT_EQ(c.options.IsInGroup("<<C>>", index), c.answer) << "index " << index;
    }
    EXPECT_EQ(c.options.IsInAnyGroup("<<unlisted>>"), c.answer);
    // Index 0 is in range, so with the list in use the answer rests on the name.
    EXPECT_EQ(c.options.IsInGroup("<<unlisted>>", 0), c.answer);
  }
}

}  // namespace
