// The season's site in a real browser: headless Chromium renders the index
// and a character's page, their DOM is read back and checked against the
// archive (every name's row, every day's column, the chart's series, Japanese
// names as UTF-8 text), and a screenshot is kept in the build folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"
#include "text/sjis_to_utf8.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kDays = 4;
constexpr int kNames = 12;

size_t Occurrences(std::string_view text, std::string_view what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The part of the DOM from the element with this id to the end of its tag.
std::string Element(const std::string& dom, const std::string& id, const std::string& tag) {
  const size_t start = dom.find("id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  const size_t end = dom.find("</" + tag + ">", start);
  return dom.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

class ArchiveBrowserTest : public testing::Test {
 protected:
  // Runs Chromium headless on the page with extra arguments; its stdout.
  std::string Chromium(const std::vector<std::string>& extra, const std::string& page) {
    const ChromiumRun run = RunHeadlessChromium(extra, page, dir_ / "profile");
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  // Records kDays made-up days into a new archive at path.
  void RecordSeason(const std::string& path) {
    std::string error;
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    for (int d = 0; d < kDays; ++d) {
      const std::string date = "2006/07/0" + std::to_string(d + 1);
      // Days overlap in their names, so that rows have gaps and full runs.
      ArchivedCount count =
          madeup::Count(date, date + " 23:30:00", 1 + 2 * d, kNames, 3, static_cast<uint32_t>(d));
      if (d == 0) count.groups[0].names.push_back("<<\x83\x4C\x83\x83\x83\x89 \x81\x97X>>");
      if (d == 1) count.groups[0].names.push_back("<<\x83\x4C\x83\x83\x83\x89\x81\x97X>>");
      ASSERT_TRUE(archive->Record(count, nullptr, &error)) << error;
    }
  }

  TestDirectory dir_{"archive-browser"};
};

TEST_F(ArchiveBrowserTest, RendersEveryRowColumnSeriesAndJapaneseName) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  const std::string path = (dir_ / "season.db").string();
  std::string error;
  RecordSeason(path);
  if (HasFatalFailure()) return;
  const std::string site = (dir_ / "site").string();
  {
    ChildProcess draw(VELMORA_ARCHIVE, {path, "--site", site}, ChildOptions::CapturingStderr());
    draw.ReadAll(60s);
    ASSERT_EQ(draw.Wait(30s), 0) << draw.StderrText();
  }
  SeasonHistory history;
  {
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(BuildSeasonHistory(*archive, {}, &history, &error)) << error;
  }
  ASSERT_EQ(history.days.size(), static_cast<size_t>(kDays));

  const std::string dom = Chromium({"--dump-dom"}, site + "/index.html");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << dom.substr(0, 500);
  // The days: one row each, with its counters.
  const std::string days = Element(dom, "days", "table");
  EXPECT_EQ(Occurrences(days, "<tr class=\"day\">"), static_cast<size_t>(kDays));
  for (const HistoryDay& day : history.days) {
    EXPECT_NE(days.find("<td>" + day.contestDate + "</td>"), std::string::npos);
    EXPECT_NE(days.find("<td class=\"n\">" + std::to_string(day.validVotes) + "</td>"),
              std::string::npos);
  }
  // Every name's row, with one cell per day after its place, name and total.
  const std::string names = Element(dom, "names", "table");
  EXPECT_EQ(Occurrences(names, "<th class=\"day\">"), static_cast<size_t>(kDays));
  EXPECT_EQ(Occurrences(names, "<tr id=\"n-"), history.characters.size());
  for (size_t c = 0; c < history.characters.size(); ++c) {
    const HistoryCharacter& character = history.characters[c];
    const std::string name = SjisToUtf8Text(character.names.front());
    const size_t row = names.find(">" + AsDomText(name) + "</a>");
    ASSERT_NE(row, std::string::npos) << name;
    const std::string cells = names.substr(row, names.find("</tr>", row) - row);
    EXPECT_EQ(Occurrences(cells, "<td"), static_cast<size_t>(kDays) + 1) << name;
    for (const HistoryEntry& e : character.days) {
      std::string cell = "<td>" + std::to_string(e.votes) + "<br>";
      EXPECT_NE(cells.find(cell), std::string::npos) << name << " " << cell;
    }
  }
  EXPECT_NE(dom.find("\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xA9"), std::string::npos) << "キャラ";
  // The name with a blank before its at sign is pointed at, not merged.
  const std::string same = Element(dom, "possibly-same", "ul");
  EXPECT_EQ(Occurrences(same, "<li>"), 1u) << same;
  EXPECT_EQ(Occurrences(same, "<a "), 2u) << same;

  // The leader's page: a chart point per day it stood, linked back.
  const HistoryCharacter& top = history.characters[0];
  const std::string link = "names/";
  const size_t at = names.find("href=\"" + link);
  ASSERT_NE(at, std::string::npos);
  const std::string file = names.substr(at + 6, names.find('"', at + 6) - at - 6);
  const std::string page = Chromium({"--dump-dom"}, site + "/" + file);
  EXPECT_NE(page.find("<h1>" + AsDomText(SjisToUtf8Text(top.names.front())) + "</h1>"),
            std::string::npos)
      << page.substr(0, 800);
  size_t ranked = 0;
  for (const HistoryEntry& e : top.days) ranked += e.rank > 0;
  const std::string points = std::to_string(top.days.size());
  EXPECT_NE(page.find("data-series=\"votes\" data-points=\"" + points + "\""), std::string::npos);
  EXPECT_NE(page.find("data-series=\"share\" data-points=\"" + points + "\""), std::string::npos);
  EXPECT_NE(page.find("data-series=\"rank\" data-points=\"" + std::to_string(ranked) + "\""),
            std::string::npos);
  EXPECT_EQ(Occurrences(page, "<circle"), 2 * top.days.size() + ranked);
  EXPECT_EQ(Occurrences(Element(page, "character-days", "table"), "<tr>"), top.days.size() + 1);
  EXPECT_NE(page.find("href=\"../index.html\""), std::string::npos);
  EXPECT_NE(page.find("href=\"../index.html#n-"), std::string::npos);

  // For people: the index and the leader's page.
  const std::string shot = (dir_ / "season.png").string();
  Chromium({"--hide-scrollbars", "--window-size=1100,1200", "--screenshot=" + shot},
           site + "/" + file);
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
  fs::copy_file(shot, VELMORA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

// With --lang ja, under the C locale a service runs in: the same pages,
// every label of each in Japanese (names, dates and numbers as they were).
TEST_F(ArchiveBrowserTest, InJapaneseEveryPageHasTheSameLabelsTranslated) {
  ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
  const std::string path = (dir_ / "season.db").string();
  RecordSeason(path);
  if (HasFatalFailure()) return;
  ChildOptions cLocale;
  cLocale.environment = {"LC_ALL=C", "LANG=C", "LANGUAGE="};
  cLocale.captureStderr = true;
  for (const std::string lang : {"en", "ja"}) {
    ChildProcess draw(VELMORA_ARCHIVE, {path, "--lang", lang, "--site", (dir_ / lang).string()},
                      cLocale);
    draw.ReadAll(60s);
    ASSERT_EQ(draw.Wait(30s), 0) << draw.StderrText();
  }
  std::vector<std::string> pages;
  for (const auto& entry : fs::recursive_directory_iterator(dir_ / "en")) {
    if (entry.is_regular_file()) pages.push_back(fs::relative(entry.path(), dir_ / "en"));
  }
  ASSERT_GT(pages.size(), static_cast<size_t>(kNames));
  for (const std::string& page : pages) {
    ASSERT_TRUE(fs::exists(dir_ / "ja" / page)) << page;
  }
  // The index and the last page by name (a table page, or a character's).
  std::sort(pages.begin(), pages.end());
  for (const std::string& page : {std::string("index.html"), pages.back()}) {
    const std::string english = Chromium({"--dump-dom"}, (dir_ / "en" / page).string());
    const std::string japanese = Chromium({"--dump-dom"}, (dir_ / "ja" / page).string());
    ASSERT_NE(japanese.find("</html>"), std::string::npos) << page;
    EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos) << page;
    const std::vector<std::string> englishLabels = LabelTextsOf(english);
    const std::vector<std::string> japaneseLabels = LabelTextsOf(japanese);
    ASSERT_EQ(japaneseLabels.size(), englishLabels.size()) << page;
    ASSERT_GT(englishLabels.size(), 5u) << page;
    for (size_t i = 0; i < englishLabels.size(); ++i) {
      if (!HasEnglishWord(englishLabels[i])) continue;
      EXPECT_NE(japaneseLabels[i], englishLabels[i]) << page << ": not translated";
    }
    EXPECT_EQ(Occurrences(japanese, "<tr"), Occurrences(english, "<tr")) << page;
    EXPECT_EQ(Occurrences(japanese, "<circle"), Occurrences(english, "<circle")) << page;
  }
  const std::string shot = (dir_ / "season-ja.png").string();
  Chromium({"--hide-scrollbars", "--window-size=1100,1200", "--screenshot=" + shot},
           (dir_ / "ja" / "index.html").string());
  ASSERT_TRUE(fs::exists(shot));
  fs::copy_file(shot, VELMORA_JA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

}  // namespace
