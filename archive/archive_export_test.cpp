#include "archive/archive_export.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "archive/season_archive.h"
#include "tests/support/made_up_counts.h"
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
  std::fclose(out);
  std::string text(data, size);
  std::free(data);
  return text;
}

std::unique_ptr<SeasonArchive> NewBuild(const std::string& path) {
  std::FILE* made = std::fopen(path.c_str(), "w");
  if (made) std::fclose(made);
  std::string error;
  auto archive = SeasonArchive::Open(path, Mode::kBuildNew, &error);
  EXPECT_TRUE(archive) << error;
  return archive;
}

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
    for (const ArchivedCount& c :
         {odd, madeup::Count("2006/07/01", "2006/07/02 00:30:00", 1, 30, 3, 2),
          madeup::Count("2006/07/02", "2006/07/02 18:00:00", 20, 30, 3, 3)}) {
      ASSERT_TRUE(archive_->Record(c, nullptr, &error)) << error;
    }
  }

  TestDirectory dir_{"archive-export"};
  std::unique_ptr<SeasonArchive> archive_;
};

TEST_F(ArchiveExportTest, ExportImportAndExportAgainGiveEqualFiles) {
  const std::string json = Exported(*archive_, &WriteArchiveJson);
  const auto copy = NewBuild((dir_ / "copy.db").string());
  std::istringstream in(json);
  int64_t imported = 0;
  std::string error;
  ASSERT_TRUE(ImportArchiveJson(in, *copy, &imported, &error)) << error;
  EXPECT_EQ(imported, 3);
  EXPECT_EQ(Exported(*copy, &WriteArchiveJson), json);
  EXPECT_EQ(Exported(*copy, &WriteArchiveCsv), Exported(*archive_, &WriteArchiveCsv));
  std::vector<ArchivedCount> original, imported_;
  archive_->ForEachCount([&](const ArchivedCount& c) { return original.push_back(c), true; },
                         &error);
  copy->ForEachCount([&](const ArchivedCount& c) { return imported_.push_back(c), true; }, &error);
  EXPECT_EQ(imported_, original);
}

TEST_F(ArchiveExportTest, CsvHasARowPerCountListedNameAndRankedRow) {
  const std::string csv = Exported(*archive_, &WriteArchiveCsv);
  std::vector<std::string> rows;
  for (size_t at = 0; at < csv.size();) {
    const size_t end = csv.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    rows.push_back(csv.substr(at, end - at));
    at = end + 2;
  }
  size_t expected = 1;
  archive_->ForEachCount(
      [&](const ArchivedCount& c) {
        expected += 1;
        for (const ArchivedGroup& g : c.groups) expected += g.names.size();
        for (const ArchivedName& n : c.names) expected += n.ranks.size();
        return true;
      },
      nullptr);
  // The odd name holds a line feed inside its quotes: count records, not lines.
  EXPECT_EQ(rows.size(), expected);
  EXPECT_EQ(rows[0].substr(0, 40), "count,contestDate,countedAt,final,maxNam");
  EXPECT_EQ(rows[1],
            "1,2006/07/01,2006/07/01 12:00:00,0,1,1,1,1,http://board.test," +
                std::to_string(
                    madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 30, 3, 1).totalVotes) +
                ",20,15,5," +
                std::to_string(
                    madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 30, 3, 1).validVotes) +
                ",count,,,,,");
  EXPECT_NE(csv.find(",group,\"A, \"\"B\"\"\",,"), std::string::npos);
  EXPECT_NE(csv.find(",rank,Names not in any of the above groups,"), std::string::npos);
  EXPECT_NE(csv.find("\xEF\xBF\xBD"), std::string::npos) << "U+FFFD for the odd bytes";
}

TEST_F(ArchiveExportTest, ImportSaysWhichCountIsWrongAndWhy) {
  const std::string json = Exported(*archive_, &WriteArchiveJson);
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = json;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const size_t second = json.find("\n{", json.find("\n{") + 2);
  const std::string secondCount = json.substr(second);
  const struct {
    const char* label;
    std::string document;
    const char* says;
  } cases[] = {
      {"no JSON", "{\"archive\": ", "no JSON document"},
      {"another document", "{\"counts\":[]}", "no export of a season archive"},
      {"newer schema", replaced("\"schemaVersion\":3", "\"schemaVersion\":9"), "newer schema"},
      {"odd hex", replaced("\"nameHex\":\"3c3c", "\"nameHex\":\"3c3"), "count 1: \"nameHex\""},
      {"missing field", replaced("\"validVotes\":", "\"valid\":"), "count 1: no \"validVotes\""},
      {"text for a number", replaced("\"votes\":", "\"votes\":\"7\",\"x\":"),
       "\"votes\" is no whole"},
      {"table out of range", replaced("{\"table\":0,", "{\"table\":7,"), "names table 7 of 4"},
      {"second count wrong",
       json.substr(0, second) + secondCount.substr(0, secondCount.find("\"final\":")) +
           "\"final\":1" +
           secondCount.substr(secondCount.find(',', secondCount.find("\"final\":"))),
       "count 2: \"final\" is not true or false"},
      {"a count that is no object", replaced("\n{\"contestDate\"", "\n7,{\"contestDate\""),
       "no object"},
  };
  for (const auto& c : cases) {
    const auto build = NewBuild((dir_ / "build.db").string());
    std::istringstream in(c.document);
    int64_t imported = 0;
    std::string error;
    EXPECT_FALSE(ImportArchiveJson(in, *build, &imported, &error)) << c.label;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.label << ": " << error;
    std::remove((dir_ / "build.db").string().c_str());
  }
}

}  // namespace
