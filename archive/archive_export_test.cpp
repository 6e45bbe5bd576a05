/*
 * Checks the export writers against the importer on made-up archives. One fixture records four
 * counts, exports them, imports the JSON into an empty build and demands that a second export be
 * equal byte for byte; the CSV is checked by its number of records and by chosen rows. A second
 * fixture keeps the JSON of one small count as text, and its cases spoil that text by search and
 * replace and look for the message the importer gives. Archives made from older schemas go through
 * the same round trip, and the date and time checks are tried by themselves.
 */
#include "archive/archive_export.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_import.h"
#include "archive/season_archive.h"
#include "tests/support/archived_counts.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/old_archives.h"
#include "tests/support/test_directory.h"

namespace {

using Mode = SeasonArchive::Mode;

// What writer puts on a stream, as text.
std::string Exported(SeasonArchive& archive,
                     bool (*writer)(std::FILE*, SeasonArchive&, std::string*)) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&data, &size);
  std::string error;
  EXPECT_TRUE(writer(out, archive, &error)) << error;
  // open_memstream settles data and size at a flush or close, so both are read only after this.
  // The buffer is then the caller's and goes back with free, once text holds a copy.
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

// Opens a build on a file just made empty: fopen with "w" creates it, or cuts an existing one to
// nothing, before Open sees it.
std::unique_ptr<SeasonArchive> NewBuild(const std::string& path) {
  std::FILE* made = std::fopen(path.c_str(), "w");
  if (made) std::fclose(made);
  std::string error;
  auto archive = SeasonArchive::Open(path, Mode::kBuildNew, &error);
  EXPECT_TRUE(archive) << error;
  return archive;
}

// Four counts that between them hold what is hard to carry over: bytes that are no text, a title
// with quotes, names in an order of their own, two reviews and two contest dates.
class ArchiveExportTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    archive_ = SeasonArchive::Open((dir_ / "season.db").string(), Mode::kRecord, &error);
    ASSERT_TRUE(archive_) << error;
    ArchivedCount odd = madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 30, 3, 1);
    // Bytes that are no Shift_JIS text, and a title that CSV must quote.
    odd.names[0].name = std::string("<<\xFF\x81,\"x\"\n>>");
    odd.groups[0].title = "A, \"B\"";
    // Not the ranklist's order: kept as rows, and exported the same.
    ArchivedCount handOrdered =
        madeup::Reviewed(madeup::Count("2006/07/01", "2006/07/02 00:15:00", 1, 30, 3, 4), 1);
    std::swap(handOrdered.names[1], handOrdered.names[2]);
    // The 00:30 count goes in before the 00:15 one, so the order of recording differs from the
    // order of time.
    for (const ArchivedCount& c :
         {odd, madeup::Reviewed(madeup::Count("2006/07/01", "2006/07/02 00:30:00", 1, 30, 3, 2), 2),
          handOrdered, madeup::Count("2006/07/02", "2006/07/02 18:00:00", 20, 30, 3, 3)}) {
      ASSERT_TRUE(archive_->Record(c, nullptr, &error)) << error;
    }
  }

  TestDirectory dir_{"archive-export"};
  std::unique_ptr<SeasonArchive> archive_;
};

std::vector<std::pair<int64_t, std::string>> PagesOf(SeasonArchive& archive) {
  std::vector<std::pair<int64_t, std::string>> pages;
  std::string error;
  EXPECT_TRUE(archive.ForEachName(
      [&](int64_t page, const std::string& name) {
        pages.emplace_back(page, name);
        return true;
      },
      &error))
      << error;
  return pages;
}

TEST_F(ArchiveExportTest, ExportImportAndExportAgainGiveEqualFiles) {
  const std::string json = Exported(*archive_, &WriteArchiveJson);
  const auto copy = NewBuild((dir_ / "copy.db").string());
  std::istringstream in(json);
  int64_t imported = 0;
  std::string error;
  ASSERT_TRUE(ImportArchiveJson(in, *copy, &imported, &error)) << error;
  EXPECT_EQ(imported, 4);
  EXPECT_EQ(Exported(*copy, &WriteArchiveJson), json);
  EXPECT_EQ(Exported(*copy, &WriteArchiveCsv), Exported(*archive_, &WriteArchiveCsv));
  const std::vector<ArchivedCount> original = AllCounts(*archive_);
  EXPECT_EQ(AllCounts(*copy), original);
  // Shows that the comparison covered a review and threads; without them the equal files would say
  // nothing about either.
  ASSERT_TRUE(original[1].review);
  EXPECT_EQ(original[1].threads.size(), 2u);
  EXPECT_EQ(PagesOf(*copy), PagesOf(*archive_));
}

TEST_F(ArchiveExportTest, CsvHasARowPerCountListedNameRankedRowThreadAndReview) {
  const std::string csv = Exported(*archive_, &WriteArchiveCsv);
  std::vector<std::string> rows;
  // Cuts the text at each CRLF. A line feed inside a record, as in the odd name, has no carriage
  // return before it and so stays in its row; a last record without CRLF fails the assertion.
  for (size_t at = 0; at < csv.size();) {
    const size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    rows.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  size_t expected = 1;
  archive_->ForEachCount(
      [&](const ArchivedCount& c) {
        // One row for the count and one for each thread. A name gives a row for each table it is
        // ranked in, not one for itself: a name with two ranks adds two.
        expected += 1 + c.threads.size();
        for (const ArchivedGroup& g : c.groups) expected += g.names.size();
        for (const ArchivedName& n : c.names) expected += n.ranks.size();
        if (c.review) {
          expected += 1 + c.review->clusters.size();
          for (const ArchivedName& n : c.review->names) expected += n.ranks.size();
        }
        return true;
      },
      nullptr);
  // The odd name holds a line feed inside its quotes: count records, not lines.
  EXPECT_EQ(rows.size(), expected);
  EXPECT_EQ(rows[0].substr(0, 40), "count,contestDate,countedAt,final,maxNam");
  EXPECT_NE(rows[0].find(",record,table,rank,name,votes,listed,page,key,url,level,kinds,dismissed"),
            std::string::npos);
  const ArchivedCount first = madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 30, 3, 1);
  // The row opens with the count's number, 1, and writes false as 0 for final. The vote totals
  // stand before the record column, and the columns after "count" stay empty, since they belong to
  // names, threads and clusters.
  EXPECT_EQ(rows[1], "1,2006/07/01,2006/07/01 12:00:00,0,1,1,1,1,http://board.test," +
                         std::to_string(first.totalVotes) + ",20,15,5," +
                         std::to_string(first.validVotes) + ",count,,,,,,,,,,,");
  // A comma or quote makes the field quoted, with each inner quote doubled: A, "B" is written "A,
  // ""B""". The table column holds the group's title, not its number.
  EXPECT_NE(csv.find(",group,\"A, \"\"B\"\"\",,"), std::string::npos);
  EXPECT_NE(csv.find(",rank,Names not in any of the above groups,"), std::string::npos);
  EXPECT_NE(csv.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD for the odd bytes";
  // Read by the header's columns: table empty, rank 2, the title as name, votes, listed and page
  // empty, then key and url, and nothing in level, kinds and dismissed.
  EXPECT_NE(csv.find(",thread,,2,投票スレ2,,,,1151700001,"
                     "http://board.test/test/read.cgi/vote/1151700001/,,,\r\n"),
            std::string::npos);
  EXPECT_NE(csv.find(",review,,,,"), std::string::npos);
  EXPECT_NE(csv.find(",cleaned,第1組,1,"), std::string::npos);
  // A cluster puts its id in the name column; its level, kinds and dismissed flag close the row,
  // as in high, one-identity burst and 0.
  EXPECT_NE(csv.find(",cluster,,,id:Ab12Cd34,"), std::string::npos);
  EXPECT_NE(csv.find(",high,one-identity burst,0\r\n"), std::string::npos);
  EXPECT_NE(csv.find(",suspicious,same-ballot,1\r\n"), std::string::npos);
}

// One small count with a thread and a review, exported; each case spoils one
// field of it.
class ImportFaultTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const auto archive = SeasonArchive::Open((dir_ / "season.db").string(), Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Record(
        madeup::Reviewed(madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 4, 2, 5), 1),
        nullptr, &error))
        << error;
    json_ = Exported(*archive, &WriteArchiveJson);
  }

  // Where the value of the first "key": after the text after starts, and how
  // long it is.
  std::pair<size_t, size_t> ValueOf(size_t from, const std::string& key) const {
    // The value's first character tells its end: a text runs to the next quote, a list to the next
    // closing bracket, a number or word to the next comma, brace, bracket or line feed. Escapes
    // and nested lists are not followed, so this suits only keys whose values hold neither. For
    // "votes":12, the result is the place of the 1 and the length 2.
    const std::string mark = "\"" + key + "\":";
    const size_t at = json_.find(mark, from);
    EXPECT_NE(at, std::string::npos) << key;
    const size_t start = at + mark.size();
    size_t end = start;
    if (json_[start] == '"') {
      end = json_.find('"', start + 1) + 1;
    } else if (json_[start] == '[') {
      end = json_.find(']', start) + 1;
    } else {
      end = json_.find_first_of(",}]\n", start);
    }
    return {start, end - start};
  }

  size_t After(const std::string& text) const {
    // An empty text is found at 0, so Spoiled with "" for after searches from the start of the
    // document.
    const size_t at = json_.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return at;
  }

  // The document with the first value of key after the text after replaced
  // by what change makes of it.
  std::string Spoiled(const std::string& after, const std::string& key,
                      const std::function<std::string(const std::string&)>& change) const {
    const auto [start, size] = ValueOf(After(after), key);
    std::string text = json_;
    return text.replace(start, size, change(json_.substr(start, size)));
  }
  std::string Spoiled(const std::string& after, const std::string& key,
                      const std::string& value) const {
    return Spoiled(after, key, [&](const std::string&) { return value; });
  }
  // The document with the second value of key after the text after made the
  // first's.
  std::string Repeated(const std::string& after, const std::string& key) const {
    const auto [first, firstSize] = ValueOf(After(after), key);
    // The search goes on from the first value itself, already past the first key, so the next mark
    // found is the second one.
    const auto [second, secondSize] = ValueOf(first, key);
    std::string text = json_;
    return text.replace(second, secondSize, json_.substr(first, firstSize));
  }
  // The document with the first text from after from replaced by to.
  std::string Replaced(const std::string& after, const std::string& from,
                       const std::string& to) const {
    std::string text = json_;
    const size_t at = text.find(from, After(after));
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  }

  // The error of importing document into a new build, which then holds no count.
  std::string ImportError(const std::string& document) {
    const std::string path = (dir_ / "build.db").string();
    std::remove(path.c_str());
    const auto build = NewBuild(path);
    std::istringstream in(document);
    int64_t imported = 0;
    std::string error;
    EXPECT_FALSE(ImportArchiveJson(in, *build, &imported, &error));
    EXPECT_EQ(imported, 0);
    return error;
  }

  TestDirectory dir_{"archive-import"};
  std::string json_;
};

// A case holds a label, a spoiled document and a part of the message expected. Keys are found by
// their first occurrence after a mark, so the cases rely on the order in which the export writes
// its fields.
TEST_F(ImportFaultTest, RefusesTheFirstFieldThatMakesNoSenseAndSaysWhere) {
  const std::string count = "\"counts\":[";
  // The message wanted for a repeated name comes from NamesOf, so this mark has to lead to a
  // count's own list; InNames, which reads the top list, keeps no set of the names seen.
  const std::string names = "],\n \"names\":[";
  // Drops the closing quote and adds one digit: "8163" becomes "8163f", five digits, which is no
  // whole number of bytes.
  const auto oddHex = [](const std::string& value) {
    return value.substr(0, value.size() - 1) + "f\"";
  };
  // Puts text before the value: a total of 70 becomes 170. With "7","x": in front, "votes":12
  // turns into "votes":"7","x":12, which is still JSON but makes votes a text.
  const auto prefixed = [](const std::string& prefix) {
    return [prefix](const std::string& value) { return prefix + value; };
  };
  const struct {
    const char* field;
    std::string document;
    const char* says;
  } cases[] = {
      {"votes", Spoiled(count, "votes", "-5"), "names[0].votes: -5 is below 0"},
      {"votes", Spoiled(count, "votes", "99999"), "names[0].votes: 99999 is above"},
      {"validVotes", Spoiled(count, "validVotes", "-1"), "validVotes: -1 is below 0"},
      {"totalVotes", Spoiled(count, "totalVotes", prefixed("1")), "totalVotes: 1"},
      {"invalidTimeVotes", Spoiled(count, "invalidTimeVotes", "-2"),
       "invalidTimeVotes: -2 is below 0"},
      {"contestDate", Spoiled(count, "contestDate", "\"../../x\""),
       "contestDate: \"../../x\" is no date YYYY/MM/DD"},
      {"contestDate", Spoiled(count, "contestDate", "\"2006/02/29\""),
       "contestDate: \"2006/02/29\" is no date"},
      {"countedAt", Spoiled(count, "countedAt", "\"yesterday\""),
       "countedAt: \"yesterday\" is no time YYYY/MM/DD HH:MM:SS"},
      {"countedAt", Spoiled(count, "countedAt", "\"2006/07/01 24:00:00\""), "is no time"},
      {"final", Spoiled(count, "final", "1"), "final: is not true or false"},
      {"a name twice", Repeated(names, "nameHex"),
       "names[1].nameHex: names a name the count holds already"},
      {"an empty name", Spoiled(count, "nameHex", "\"\""), "nameHex: is empty"},
      {"a long name", Spoiled(count, "nameHex", "\"" + std::string(2 * 256, 'a') + "\""),
       "nameHex: spells more than 255 bytes"},
      {"odd hex", Spoiled(count, "nameHex", oddHex), "no hexadecimal text of whole bytes"},
      {"rank", Spoiled(count, "rank", "-3"), "names[0].ranks[0].rank: -3 is below 1"},
      {"rank", Spoiled(count, "rank", "0"), "rank: 0 is below 1"},
      {"table", Spoiled(count, "table", "7"), "names[0].ranks[0].table: 7 is above 2"},
      {"missing field", Replaced(count, "\"validVotes\":", "\"valid\":"), "validVotes: is missing"},
      {"text for a number", Spoiled(count, "votes", prefixed("\"7\",\"x\":")),
       "votes: is no whole number"},
      {"review votes", Spoiled("\"review\":", "votes", "9999"), "review.names[0].votes: 9999 is"},
      {"review level", Spoiled("\"review\":", "cleanLevel", "\"low\""),
       "review.cleanLevel: is none of"},
      {"cluster level", Spoiled("\"clusters\":", "level", "\"watch\""),
       "review.clusters[0].level: is below \"suspicious\""},
      {"cluster kind", Spoiled("\"clusters\":", "kinds", "[\"x\"]"),
       "review.clusters[0].kinds[0]: is no kind of signal"},
      {"thread", Spoiled("\"threads\":", "url", "7"), "threads[0].url: is no text"},
      {"thread", Spoiled("\"threads\":", "key", "\"11 22\""),
       "threads[0].key: holds a byte that is no printable ASCII"},
      {"page", Spoiled("\"names\":[", "page", "0"), "names[0].page: 0 is below 1"},
      {"page twice", Repeated("\"names\":[", "page"), "is given twice"},
      {"a text too long", Spoiled(count, "board", "\"" + std::string(70000, 'b') + "\""),
       "a text or number longer than 65536 bytes"},
      {"a count that is no object", Replaced(count, "\n{\"contestDate\"", "\n7,{\"contestDate\""),
       "counts[0]: is no object"},
      {"newer schema", Spoiled("", "schemaVersion", "9"), "newer schema"},
      {"no JSON", "{\"archive\": ", "no JSON document"},
      {"another document", "{\"counts\":[]}", "no export of a season archive"},
  };
  for (const auto& c : cases) {
    const std::string error = ImportError(c.document);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.field << ": " << error;
  }
  // The place: the count and its line, or the line of a name.
  EXPECT_NE(ImportError(cases[0].document).find("count 1 (line "), std::string::npos);
  const auto pageCase = std::find_if(std::begin(cases), std::end(cases),
                                     [](const auto& c) { return std::string(c.field) == "page"; });
  ASSERT_NE(pageCase, std::end(cases));
  const std::string page = ImportError(pageCase->document);
  // rfind from 0 matches at the start only: a fault in the top names is placed by the line read up
  // to, with no count before it.
  EXPECT_EQ(page.rfind("line 3, names[0].page", 0), 0u) << page;
}

TEST_F(ImportFaultTest, StopsACountOfTooManyNamesWhileItIsRead) {
  std::string names;
  // n runs up to the limit itself, which gives one name too many, 65537.
  for (size_t n = 0; n <= kMostNamesPerCount; ++n) {
    names += n ? ",{}" : "{}";
  }
  const std::string document =
      "{\"archive\":\"velmora season archive\",\"schemaVersion\":3,\"counts\":[{\"names\":[" +
      names + "]}]}";
  const std::string error = ImportError(document);
  // The count lacks its other fields and its names are empty, so CountOf would report something
  // missing; the message about the number shows that InCount stopped the reading first.
  EXPECT_NE(error.find("names: holds more than 65536 names"), std::string::npos) << error;
}

std::vector<ArchivedDay> DaysOf(SeasonArchive& archive) {
  std::vector<ArchivedDay> days;
  std::string error;
  EXPECT_TRUE(archive.ListDays(&days, &error)) << error;
  return days;
}

// An archive of each older schema, brought up to date and then recorded in,
// goes through an export and an import unchanged.
TEST(MigratedArchiveTest, ExportImportAndExportAgainGiveEqualFiles) {
  for (const char* sql : {oldarchives::kVersion1, oldarchives::kVersion2}) {
    TestDirectory dir("archive-migrated");
    const std::string path = (dir / "old.db").string();
    // Builds the old file with plain SQL and closes it before SeasonArchive opens it, so the
    // archive meets it as a file of the earlier schema.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    const auto archive = SeasonArchive::Open(path, Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    const std::vector<ArchivedDay> before = DaysOf(*archive);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before[0].counts, 2);
    EXPECT_EQ(before[0].latestCountedAt, "2006/07/02 00:10:00");
    ASSERT_TRUE(archive->Record(
        madeup::Reviewed(madeup::Count("2006/07/03", "2006/07/03 10:00:00", 1, 20, 2, 9), 2),
        nullptr, &error))
        << error;

    const std::string json = Exported(*archive, &WriteArchiveJson);
    const auto copy = NewBuild((dir / "copy.db").string());
    std::istringstream in(json);
    int64_t imported = 0;
    ASSERT_TRUE(ImportArchiveJson(in, *copy, &imported, &error)) << error;
    EXPECT_EQ(Exported(*copy, &WriteArchiveJson), json);
    EXPECT_EQ(Exported(*copy, &WriteArchiveCsv), Exported(*archive, &WriteArchiveCsv));
    const std::vector<ArchivedDay> after = DaysOf(*copy);
    EXPECT_EQ(after, DaysOf(*archive));
    // The count of 2006/07/03 adds a later day behind the old ones; the days before it must read
    // as they did before that count was recorded.
    EXPECT_EQ(std::vector<ArchivedDay>(after.begin(), after.begin() + before.size()), before);
  }
}

// 1900/02/29 fails and 2000/02/29 passes by the leap rule for centuries. The trailing space and
// the one-digit hour fail by length alone, with 11 and 18 characters where 10 and 19 are wanted.
TEST(ImportDatesTest, TakesCalendarDatesAndExportedTimesOnly) {
  for (const char* date : {"2006/07/01", "2004/02/29", "2000/02/29", "0001/01/01"}) {
    EXPECT_TRUE(IsCalendarDate(date)) << date;
  }
  for (const char* date : {"2006/7/01", "1900/02/29", "2006/13/01", "2006/04/31", "0000/01/01",
                           "2006-07-01", "2006/07/01 ", "../../x", ""}) {
    EXPECT_FALSE(IsCalendarDate(date)) << date;
  }
  EXPECT_TRUE(IsExportedTime("2006/07/01 23:59:59"));
  for (const char* time : {"2006/07/01 24:00:00", "2006/07/01 12:60:00", "2006/07/01 1:00:00",
                           "2006/07/01T12:00:00", "2006/07/32 12:00:00", "yesterday"}) {
    EXPECT_FALSE(IsExportedTime(time)) << time;
  }
}

}  // namespace
