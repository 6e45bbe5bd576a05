// The season's site in a real browser: velmora-archive draws it, headless
// Chromium renders its pages and their DOM is read back. The index's dates
// lead to the day pages and back, the works index and the day pages link
// each other and every character, a 120-character name wraps inside a
// 1366-pixel window on every page that shows it, Japanese names arrive as
// their UTF-8 text, and a screenshot of a character's page is kept in the
// build folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/season_archive.h"
#include "archive/season_history.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/headless_chromium.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"
#include "text/sjis_to_utf8.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kDays = 4;
constexpr int kNames = 12;
constexpr int kWindowWidth = 1366;
const std::string kLongName = "<<" + std::string(120, 'W') + "\x81\x97LongWork>>";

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

// Every href in the DOM.
std::vector<std::string> Links(const std::string& dom) {
  std::vector<std::string> links;
  for (size_t at = dom.find("href=\""); at != std::string::npos; at = dom.find("href=\"", at + 1)) {
    links.push_back(dom.substr(at + 6, dom.find('"', at + 6) - at - 6));
  }
  return links;
}

bool LinksTo(const std::string& dom, const std::string& target) {
  for (const std::string& link : Links(dom)) {
    if (link == target || link.rfind(target + "#", 0) == 0) return true;
  }
  return false;
}

class ArchiveBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kChromium)) << "scripts/install-deps installs chromium";
    const std::string path = (dir_ / "season.db").string();
    std::string error;
    {
      const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRecord, &error);
      ASSERT_TRUE(archive) << error;
      for (int d = 0; d < kDays; ++d) {
        const std::string date = "2006/07/0" + std::to_string(d + 1);
        // Days overlap in their names, so that characters miss days.
        ArchivedCount count =
            madeup::Count(date, date + " 23:30:00", 1 + 2 * d, kNames, 3, static_cast<uint32_t>(d));
        if (d == 1) {
          // The long name leads the day, so that the index shows it too.
          count.groups[0].names.push_back(kLongName);
          count.names.insert(count.names.begin(), {kLongName, 1000, true, {{0, 1}}});
          count.validVotes += 1000;
        }
        ASSERT_TRUE(archive->Record(count, nullptr, &error)) << error;
      }
    }
    ChildProcess draw(VELMORA_ARCHIVE, {path, "--site", site_.string()},
                      ChildOptions::CapturingStderr());
    draw.ReadAll(60s);
    ASSERT_EQ(draw.Wait(30s), 0) << draw.StderrText();
    const auto archive = SeasonArchive::Open(path, SeasonArchive::Mode::kRead, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(BuildSeasonHistory(*archive, {}, &history_, &error)) << error;
  }

  // The DOM of a page of the site (path under its folder).
  std::string Dom(const std::string& page) {
    const ChromiumRun run =
        RunHeadlessChromium({"--dump-dom"}, (site_ / page).string(), dir_ / "profile");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("</html>"), std::string::npos) << page << ": " << run.out.substr(0, 300);
    return run.out;
  }

  // How wide a page lays out in a window of kWindowWidth: a copy of it beside
  // it, with a script of the test's own that writes the document's width
  // into the DOM (the site's pages have no script).
  int LaidOutWidth(const std::string& page) {
    std::string html = ReadFileText(site_ / page);
    const std::string probe =
        "<script>document.body.setAttribute('data-width', "
        "document.documentElement.scrollWidth)</script>";
    html.insert(html.rfind("</body>"), probe);
    const fs::path copy = site_ / (page + ".probe.html");
    std::ofstream(copy, std::ios::binary) << html;
    const ChromiumRun run = RunHeadlessChromium(
        {"--dump-dom", "--window-size=" + std::to_string(kWindowWidth) + ",900"}, copy.string(),
        dir_ / "profile");
    fs::remove(copy);
    const size_t at = run.out.find("data-width=\"");
    if (at == std::string::npos) return -1;
    return std::stoi(run.out.substr(at + 12));
  }

  std::string PageOf(const std::string& sjisName) {
    for (const HistoryCharacter& c : history_.characters) {
      if (c.names.front() == sjisName) return "names/" + std::to_string(c.pages.front()) + ".html";
    }
    return "";
  }

  TestDirectory dir_{"archive-browser"};
  fs::path site_ = dir_ / "site";
  SeasonHistory history_;
};

TEST_F(ArchiveBrowserTest, DatesLeadToDayPagesAndTheWorksIndexLinksBothWays) {
  const std::string index = Dom("index.html");
  const std::string days = Element(index, "days", "table");
  EXPECT_EQ(Occurrences(days, "<tr class=\"day\">"), static_cast<size_t>(kDays));
  EXPECT_NE(index.find("id=\"drawn\""), std::string::npos) << "the index says when it was drawn";
  ASSERT_TRUE(LinksTo(index, "works.html"));
  const std::string works = Dom("works.html");
  for (const HistoryDay& day : history_.days) {
    std::string stem = day.contestDate;
    for (char& c : stem) c = c == '/' ? '-' : c;
    const std::string dayPage = "days/" + stem + ".html";
    EXPECT_TRUE(LinksTo(days, dayPage)) << dayPage;
    EXPECT_TRUE(LinksTo(works, dayPage)) << "works index -> " << dayPage;
    const std::string dom = Dom(dayPage);
    EXPECT_TRUE(LinksTo(dom, "../index.html")) << dayPage;
    EXPECT_TRUE(LinksTo(dom, "../works.html")) << "day page -> works index";
    EXPECT_EQ(dom.find("id=\"drawn\""), std::string::npos) << "only the index says when";
    std::string valid = std::to_string(day.validVotes);
    valid.insert(0, 1, '>');
    valid += "</td>";
    EXPECT_NE(Element(dom, "counters", "table").find(valid), std::string::npos) << dayPage;
  }
  // Every character is on the works index, and its page leads back there.
  size_t listed = 0;
  for (const HistoryCharacter& c : history_.characters) {
    const std::string page = PageOf(c.names.front());
    const std::string name = AsDomText(SjisToUtf8Text(c.names.front()));
    const size_t at = works.find("href=\"" + page + "\">" + name + "</a>");
    EXPECT_NE(at, std::string::npos) << name;
    listed += at != std::string::npos;
  }
  EXPECT_EQ(listed, history_.characters.size());
  const std::string first = PageOf(history_.characters[0].names.front());
  const std::string character = Dom(first);
  EXPECT_TRUE(LinksTo(character, "../works.html")) << "character page -> works index";
  EXPECT_TRUE(LinksTo(character, "../days/2006-07-01.html") ||
              LinksTo(character, "../days/2006-07-02.html"));
}

TEST_F(ArchiveBrowserTest, JapaneseNamesArriveIntactAndChartsBreakAtAbsentDays) {
  const std::string works = Dom("works.html");
  const std::string kyara = "\xE3\x82\xAD\xE3\x83\xA3\xE3\x83\xA9";  // キャラ
  const std::string work = "\xE4\xBD\x9C\xE5\x93\x81";               // 作品
  EXPECT_NE(works.find("<h2>" + work + "</h2>"), std::string::npos) << works.substr(0, 2000);
  EXPECT_GE(Occurrences(works, kyara), static_cast<size_t>(kNames));
  // A character's page; one that missed a day between two it stood has a
  // share line in more than one part.
  for (const HistoryCharacter& c : history_.characters) {
    if (c.days.size() < 2) continue;
    bool gap = false;
    for (size_t i = 1; i < c.days.size(); ++i) gap = gap || c.days[i].day != c.days[i - 1].day + 1;
    const std::string page = Dom(PageOf(c.names.front()));
    EXPECT_NE(page.find("<h1>" + AsDomText(SjisToUtf8Text(c.names.front())) + "</h1>"),
              std::string::npos);
    EXPECT_NE(page.find(kyara), std::string::npos);
    for (const char* chart : {"chart-votes", "chart-share", "chart-rank"}) {
      EXPECT_NE(page.find("id=\"" + std::string(chart) + "\""), std::string::npos) << chart;
    }
    EXPECT_NE(page.find("class=\"x-caption\""), std::string::npos);
    EXPECT_NE(page.find("class=\"y-caption\""), std::string::npos);
    if (gap) {
      const std::string share = Element(page, "chart-share", "svg");
      EXPECT_EQ(share.find("data-segments=\"1\""), std::string::npos) << "a line across a gap";
      return;
    }
  }
}

TEST_F(ArchiveBrowserTest, ALongNameWrapsInsideTheWindowOnEveryPageThatShowsIt) {
  const std::string longPage = PageOf(kLongName);
  ASSERT_FALSE(longPage.empty());
  for (const std::string& page :
       {std::string("index.html"), std::string("standings.html"), std::string("works.html"),
        std::string("days/2006-07-02.html"), longPage}) {
    const int width = LaidOutWidth(page);
    EXPECT_GT(width, 0) << page;
    EXPECT_LE(width, kWindowWidth) << page << " is wider than the window";
  }
  for (const auto& entry : fs::recursive_directory_iterator(site_)) {
    if (entry.path().extension() != ".html") continue;
    EXPECT_EQ(ReadFileText(entry.path()).find("nowrap"), std::string::npos) << entry.path();
  }
  // For people: the long name's page.
  const std::string shot = (dir_ / "season.png").string();
  const ChromiumRun run =
      RunHeadlessChromium({"--hide-scrollbars", "--window-size=1100,1200", "--screenshot=" + shot},
                          (site_ / longPage).string(), dir_ / "profile");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(shot));
  EXPECT_GT(fs::file_size(shot), 10000u);
  fs::copy_file(shot, VELMORA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

// With --lang ja, under the C locale a service runs in: the same pages,
// every label of each in Japanese (names, dates and numbers as they were).
TEST_F(ArchiveBrowserTest, InJapaneseEveryPageHasTheSameLabelsTranslated) {
  const std::string path = (dir_ / "season.db").string();
  ChildOptions cLocale;
  cLocale.environment = {"LC_ALL=C", "LANG=C", "LANGUAGE="};
  cLocale.captureStderr = true;
  const fs::path japaneseSite = dir_ / "ja";
  {
    ChildProcess draw(VELMORA_ARCHIVE, {path, "--lang", "ja", "--site", japaneseSite.string()},
                      cLocale);
    draw.ReadAll(60s);
    ASSERT_EQ(draw.Wait(30s), 0) << draw.StderrText();
  }
  std::vector<std::string> pages;
  for (const auto& entry : fs::recursive_directory_iterator(site_)) {
    if (entry.is_regular_file() && entry.path().extension() == ".html") {
      pages.push_back(fs::relative(entry.path(), site_));
    }
  }
  ASSERT_GT(pages.size(), static_cast<size_t>(kNames));
  for (const std::string& page : pages) {
    ASSERT_TRUE(fs::exists(japaneseSite / page)) << page;
  }
  const std::string longPage = PageOf(kLongName);
  for (const std::string& page :
       {std::string("index.html"), std::string("standings.html"), std::string("works.html"),
        std::string("days/2006-07-02.html"), longPage}) {
    const std::string english = Dom(page);
    const ChromiumRun run =
        RunHeadlessChromium({"--dump-dom"}, (japaneseSite / page).string(), dir_ / "profile");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& japanese = run.out;
    ASSERT_NE(japanese.find("</html>"), std::string::npos) << page;
    EXPECT_NE(japanese.find("<html lang=\"ja\">"), std::string::npos) << page;
    const std::vector<std::string> englishLabels = LabelTextsOf(english);
    const std::vector<std::string> japaneseLabels = LabelTextsOf(japanese);
    ASSERT_EQ(japaneseLabels.size(), englishLabels.size()) << page;
    ASSERT_GT(englishLabels.size(), 3u) << page;
    for (size_t i = 0; i < englishLabels.size(); ++i) {
      // The long name and its work are names, written in Latin letters.
      if (englishLabels[i].find("LongWork") != std::string::npos) continue;
      if (!HasEnglishWord(englishLabels[i])) continue;
      EXPECT_NE(japaneseLabels[i], englishLabels[i]) << page << ": not translated";
    }
    EXPECT_EQ(Occurrences(japanese, "<tr"), Occurrences(english, "<tr")) << page;
    EXPECT_EQ(Occurrences(japanese, "<circle"), Occurrences(english, "<circle")) << page;
  }
  const std::string shot = (dir_ / "season-ja.png").string();
  const ChromiumRun run =
      RunHeadlessChromium({"--hide-scrollbars", "--window-size=1100,1200", "--screenshot=" + shot},
                          (japaneseSite / "index.html").string(), dir_ / "profile");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(fs::exists(shot));
  fs::copy_file(shot, VELMORA_JA_SCREENSHOT, fs::copy_options::overwrite_existing);
}

}  // namespace
