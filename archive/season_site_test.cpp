// The season's site as its folder meets it: a redraw after one count writes
// only the pages that changed and removes a merged name's page (and nothing
// the site did not draw), a watch's kept history draws the same site as the
// archive read whole, page addresses survive a name's arrival, no page
// passes the budget, the charts' axes are round and break where a character
// was absent, and the feed comes with a site address only.
#include "archive/season_site.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "archive/drawn_files.h"
#include "archive/season_history_cache.h"
#include "archive/site_charts.h"
#include "archive/site_redraw.h"
#include "tests/support/file_text.h"
#include "tests/support/made_up_counts.h"
#include "tests/support/test_directory.h"
#include "text/sjis_to_utf8.h"

namespace fs = std::filesystem;

namespace {

// The tests take a changed inode to mean that a file was replaced and compare the bytes to see
// whether its content changed. Bytes alone could not show that an unchanged page was written
// again.
struct FileState {
  ino_t inode = 0;
  std::string bytes;
};

// Every file under dir (but the drawn-files list), by its path under dir.
std::map<std::string, FileState> Snapshot(const fs::path& dir) {
  std::map<std::string, FileState> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == kDrawnFilesName) continue;
    // The directory entry does not give the inode, so stat is asked for it. The key is the path
    // relative to dir, in the form SitePage::path has, so tests can look up "days/2006-07-01.html"
    // directly.
    struct stat s;
    stat(entry.path().c_str(), &s);
    files[fs::relative(entry.path(), dir).string()] = {s.st_ino, ReadFileText(entry.path())};
  }
  return files;
}

// Each test has its own archive and site folder. Record and Draw open the archive anew on every
// call, as separate runs of a program would, so what carries over from one call to the next is on
// disk, apart from history_, which Draw fills.
class SeasonSiteTest : public testing::Test {
 protected:
  // The ASSERT macros need a function that returns void, and a failure leaves only Record, not the
  // test that called it: the test goes on with the count not recorded.
  void Record(const ArchivedCount& count) {
    std::string error;
    const auto archive = SeasonArchive::Open(archive_, SeasonArchive::Mode::kRecord, &error);
    ASSERT_TRUE(archive) << error;
    ASSERT_TRUE(archive->Record(count, nullptr, &error)) << error;
  }

  // This returns a value, so it cannot use ASSERT: a failed open is reported by EXPECT, the redraw
  // is passed over and the update comes back as it was constructed.
  SiteUpdate Draw(const std::vector<NameAlias>& aliases = {}, const std::string& siteUrl = "") {
    std::string error;
    const auto archive = SeasonArchive::Open(archive_, SeasonArchive::Mode::kRead, &error);
    EXPECT_TRUE(archive) << error;
    SiteOptions options;
    // The index shows this time, so it has to be the same on every call: with the real clock a
    // redraw of an unchanged archive would still change index.html, and the tests that expect 0
    // pages written would fail.
    options.drawnAt = "2006/07/10 12:00:00";
    options.siteUrl = siteUrl;
    SiteUpdate update;
    if (archive) {
      EXPECT_TRUE(
          RedrawSeasonSite(*archive, aliases, site_.string(), options, &history_, &update, &error))
          << error;
    }
    return update;
  }

  // Each name's page, from the JSON files: UTF-8 name -> "names/N.html".
  std::map<std::string, std::string> PagesByName() {
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(site_ / "names")) {
      // A character's JSON and page share their stem, so "names/7.json" stands for "names/7.html".
      // Taking only JSON files also leaves out a foreign file such as names/own.html, which has no
      // name to read.
      if (entry.path().extension() != ".json") continue;
      const auto json = nlohmann::json::parse(ReadFileText(entry.path()));
      pages[json["name"].get<std::string>()] = "names/" + entry.path().stem().string() + ".html";
    }
    return pages;
  }

  // Must stay declared before archive_ and site_: members are initialized in the order of
  // declaration, and both paths are made from dir_.
  TestDirectory dir_{"season-site"};
  std::string archive_ = (dir_ / "season.db").string();
  fs::path site_ = dir_ / "site";
  SeasonHistory history_;
};

TEST_F(SeasonSiteTest, RedrawAfterOneCountWritesOnlyWhatChangedAndRemovesAMergedName) {
  Record(madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 30, 3, 1));
  Record(madeup::Count("2006/07/02", "2006/07/02 23:30:00", 10, 30, 3, 2));
  Record(madeup::Count("2006/07/03", "2006/07/03 12:00:00", 20, 30, 3, 3));
  const SiteUpdate first = Draw();
  // The site folder starts empty, so every page drawn has to be written.
  EXPECT_EQ(first.written, first.pages);
  const auto before = Snapshot(site_);
  const std::string onlyFirstDay = PagesByName().at(SjisToUtf8Text(madeup::Name(2)));

  // A recount of the last day in which every tenth name gained votes.
  Record(madeup::Count("2006/07/03", "2006/07/03 23:30:00", 20, 30, 3, 3, 40));
  const SiteUpdate second = Draw();
  const auto after = Snapshot(site_);
  size_t changed = 0;
  for (const auto& [path, state] : after) {
    ASSERT_TRUE(before.count(path)) << path;
    const bool rewritten = before.at(path).inode != state.inode;
    // Checks both directions: a page replaced with the same bytes fails, and so does a page whose
    // bytes changed under the old inode. A changed page must therefore arrive as a new file, not
    // be overwritten in place.
    EXPECT_EQ(rewritten, before.at(path).bytes != state.bytes) << path;
    changed += rewritten;
  }
  EXPECT_EQ(second.written, changed);
  // The loop goes over the files there are now, so it would not notice a page that vanished; this
  // count does.
  EXPECT_EQ(second.removed, 0u);
  // The characters who did not stand on the recounted day keep their pages.
  const auto pages = PagesByName();
  // Names 1 to 19 lie below the recounted day's first name, 20, so neither their votes nor their
  // shares can have moved.
  for (int n = 1; n < 20; ++n) {
    const std::string page = pages.at(SjisToUtf8Text(madeup::Name(n)));
    EXPECT_EQ(before.at(page).inode, after.at(page).inode) << page;
  }
  EXPECT_EQ(before.at(onlyFirstDay).inode, after.at(onlyFirstDay).inode);
  EXPECT_NE(before.at("days/2006-07-03.html").bytes, after.at("days/2006-07-03.html").bytes);
  EXPECT_EQ(before.at("days/2006-07-01.html").inode, after.at("days/2006-07-01.html").inode);
  // The same again: nothing but the pages that always change.
  EXPECT_EQ(Draw().written, 0u);

  // Files the site did not draw stay, whatever its list says.
  std::ofstream(site_ / "notes.txt") << "the organisers' own";
  std::ofstream(site_ / "names" / "own.html") << "not drawn";
  std::ofstream(dir_ / "outside.txt") << "outside";
  std::ofstream(site_ / kDrawnFilesName, std::ios::app)
      << "0000000000000001 1 0000000000000000 ../outside.txt\n"
      << "0000000000000001 1 0000000000000000 /etc/hostname\n";
  const std::string kept = SjisToUtf8Text(madeup::Name(44));
  const std::string merged = SjisToUtf8Text(madeup::Name(45));
  const std::string mergedPage = pages.at(merged);
  // Cuts the 5 characters of ".html" to reach the JSON with the same stem: "names/7.html" gives
  // "names/7.json".
  const std::string mergedJson = mergedPage.substr(0, mergedPage.size() - 5) + ".json";
  const SiteUpdate joined = Draw({{kept, merged, 1}});
  // The merged name loses its page and its JSON, hence 2. The lines appended to the list above
  // must add nothing to this number.
  EXPECT_EQ(joined.removed, 2u);
  EXPECT_FALSE(fs::exists(site_ / mergedPage));
  EXPECT_FALSE(fs::exists(site_ / mergedJson));
  EXPECT_TRUE(fs::exists(site_ / pages.at(kept)));
  // Two bytes are cut from each end and only the inside is searched for: in a name of the form
  // <<...>>, as the long one in the budget test, the brackets would stand escaped in the HTML and
  // the whole name would not be found.
  EXPECT_NE(ReadFileText(site_ / pages.at(kept)).find(merged.substr(2, merged.size() - 4)),
            std::string::npos)
      << "the kept name's page names the merged spelling";
  for (const fs::path& stays :
       {site_ / "notes.txt", site_ / "names" / "own.html", dir_ / "outside.txt"}) {
    EXPECT_TRUE(fs::exists(stays)) << stays;
  }
  EXPECT_EQ(ReadFileText(site_ / "index.html").find(mergedPage), std::string::npos);
}

TEST_F(SeasonSiteTest, PagesDrawnFromOtherInputsButTheSameBytesAreNotWrittenAgain) {
  Record(madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 30, 3, 1));
  Record(madeup::Count("2006/07/02", "2006/07/02 23:30:00", 10, 30, 3, 2));
  Draw();
  const std::string list = ReadFileText(site_ / kDrawnFilesName);
  const auto before = Snapshot(site_);
  // As a program whose digests of the inputs differ left the list.
  std::string otherInputs;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    // A line is a 16-digit digest, a number, the 16-digit inputs and the path, with blanks
    // between. The search starts at 17, past the first blank, and so finds the one after the
    // number. In "0000000000000001 1 0000000000000000 x" that is position 18, and the 16
    // characters from 19 are replaced. getline drops the line end, so it is added again.
    otherInputs += line.replace(line.find(' ', 17) + 1, 16, "0123456789abcdef") + "\n";
  }
  std::ofstream(site_ / kDrawnFilesName, std::ios::trunc) << otherInputs;
  // No digest in the list matches now, so wants cannot pass over a page by its inputs; that
  // nothing is written must come from comparing what was drawn.
  EXPECT_EQ(Draw().written, 0u);
  const auto after = Snapshot(site_);
  for (const auto& [path, state] : after) EXPECT_EQ(before.at(path).inode, state.inode) << path;
  // The list has to be renewed even though no page was written, or every later redraw would draw
  // all these pages again.
  EXPECT_EQ(ReadFileText(site_ / kDrawnFilesName), list) << "each line has its inputs again";
}

// Every page of history's site, by path.
std::map<std::string, std::string> PagesOf(const SeasonHistory& history) {
  std::map<std::string, std::string> pages;
  SiteOptions options;
  options.drawnAt = "2006/07/10 12:00:00";
  DrawSeasonSite(history, options, [&](SitePage&& page) {
    pages[page.path] = std::move(page.bytes);
    return true;
  });
  return pages;
}

TEST_F(SeasonSiteTest, AWatchsKeptHistoryDrawsWhatAReadOfTheArchiveDraws) {
  // The kept spelling of the alias pair comes in on a later day than the
  // merged one, so that the character's shown name changes on the way.
  const std::vector<NameAlias> aliases = {
      {SjisToUtf8Text(madeup::Name(35)), SjisToUtf8Text(madeup::Name(3)), 1}};
  SeasonHistoryCache cache(aliases);
  // The steps lead the cache through its cases. The second day puts the first into the kept
  // builder, and a recount of the last day leaves that builder standing. The new day moves it on
  // to two days. The recount of 07/01 changes a day it holds, so it starts over, and so does
  // 06/30, which sorts before every day it holds.
  const struct {
    const char* step;
    ArchivedCount count;
  } steps[] = {
      {"the first day", madeup::Count("2006/07/01", "2006/07/01 12:00:00", 1, 30, 3, 1)},
      {"a second day", madeup::Count("2006/07/02", "2006/07/02 12:00:00", 10, 30, 3, 2)},
      {"a recount of the last day",
       madeup::Count("2006/07/02", "2006/07/02 18:00:00", 10, 30, 3, 2, 40)},
      {"a new day", madeup::Count("2006/07/03", "2006/07/03 12:00:00", 20, 30, 3, 3)},
      {"a recount of an earlier day",
       madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 30, 3, 1, 9)},
      {"a recount of the last day again",
       madeup::Count("2006/07/03", "2006/07/03 23:30:00", 20, 30, 3, 3, 7)},
      {"an earlier day that was missing",
       madeup::Count("2006/06/30", "2006/06/30 23:30:00", 30, 30, 3, 4)},
  };
  for (const auto& step : steps) {
    Record(step.count);
    std::string error;
    const auto archive = SeasonArchive::Open(archive_, SeasonArchive::Mode::kRead, &error);
    ASSERT_TRUE(archive) << error;
    SeasonHistory kept, read;
    ASSERT_TRUE(cache.Build(*archive, &kept, &error)) << error;
    // The reference: built from the archive alone at each step, with nothing kept from earlier
    // steps.
    ASSERT_TRUE(BuildSeasonHistory(*archive, aliases, &read, &error)) << error;
    const auto keptPages = PagesOf(kept);
    const auto readPages = PagesOf(read);
    // Equal sizes, together with finding each path of one map in the other, mean that both sites
    // have the same set of pages.
    ASSERT_EQ(keptPages.size(), readPages.size()) << step.step;
    for (const auto& [path, bytes] : readPages) {
      EXPECT_EQ(keptPages.at(path), bytes) << step.step << ": " << path;
    }
  }
}

TEST_F(SeasonSiteTest, PageAddressesStayWhenNamesArriveAndOrdersChange) {
  Record(madeup::Count("2006/07/01", "2006/07/01 23:30:00", 5, 16, 2, 1));
  Draw();
  const auto before = PagesByName();
  ASSERT_EQ(before.size(), 17u);
  // New names, some with more votes than any before, arrive on a new day.
  Record(madeup::Count("2006/07/02", "2006/07/02 23:30:00", 1, 25, 2, 9, 300));
  Draw();
  const auto after = PagesByName();
  // The history orders characters by total votes, so addresses taken from that order would shift
  // when stronger names arrive. The archive's page numbers must not, and at() throws if an earlier
  // name has lost its page.
  for (const auto& [name, page] : before) EXPECT_EQ(after.at(name), page) << name;
  EXPECT_GT(after.size(), before.size());
}

TEST_F(SeasonSiteTest, NoPagePassesTheBudgetAndLongListsGoOnInFurtherPages) {
  // One day of 3000 names in two groups, one with a 120-character name.
  ArchivedCount day = madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 3000, 2, 5);
  // Added to the group's list only, so this name stands without votes and still gets a page. It
  // ends in a two-byte Shift_JIS character and an X, which is no hex digit and so ends the escape
  // before it.
  day.groups[0].names.push_back("<<" + std::string(120, 'W') + "\x81\x97X>>");
  Record(day);
  Draw();
  size_t pages = 0;
  for (const auto& entry : fs::recursive_directory_iterator(site_)) {
    if (!entry.is_regular_file() || entry.path().filename() == kDrawnFilesName) continue;
    ++pages;
    EXPECT_LE(entry.file_size(), kSitePageBudgetBytes) << entry.path();
  }
  // Each of the 3000 names has a page and a JSON file, which makes 6000 before the day pages, the
  // index and the rest.
  EXPECT_GT(pages, 6000u);
  ASSERT_TRUE(fs::exists(site_ / "days" / "2006-07-01-2.html"));
  EXPECT_NE(ReadFileText(site_ / "days" / "2006-07-01.html").find("href=\"2006-07-01-2.html\""),
            std::string::npos);
  EXPECT_FALSE(fs::exists(site_ / "feed.xml"));
}

TEST_F(SeasonSiteTest, TheFeedTellsEachDayWithTheSitesAddress) {
  Record(madeup::Count("2006/07/01", "2006/07/01 23:30:00", 1, 20, 2, 1));
  Record(madeup::Count("2006/07/02", "2006/07/02 10:00:00", 1, 20, 2, 2));
  Draw({}, "https://counts.example/season/");
  const std::string feed = ReadFileText(site_ / "feed.xml");
  // rfind with position 0 can match only at the start, so this tests how the feed begins.
  EXPECT_EQ(feed.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed", 0), 0u);
  EXPECT_NE(feed.find("<link href=\"https://counts.example/season/days/2006-07-01.html\"/>"),
            std::string::npos);
  EXPECT_NE(feed.find("<title>2006/07/02: provisional result</title>"), std::string::npos);
  // The time is local, with its offset (the test's time zone is the process's).
  EXPECT_NE(feed.find("<updated>2006-07-02T10:00:00"), std::string::npos);
  EXPECT_NE(ReadFileText(site_ / "index.html").find("href=\"feed.xml\""), std::string::npos);
}

TEST(SiteChartsTest, AxesStandAtRoundValues) {
  // Ticks rise from 0 in equal steps to the first one that reaches top: 7 ends at 8 and 101 at
  // 150. A top that is itself a tick gets none above it, so 100 ends at 100.
  const struct {
    double top;
    std::vector<double> ticks;
  } cases[] = {
      {7, {0, 2, 4, 6, 8}},
      {100, {0, 20, 40, 60, 80, 100}},
      {101, {0, 50, 100, 150}},
      {0.37, {0, 0.1, 0.2, 0.3, 0.4}},
      {1, {0, 0.2, 0.4, 0.6, 0.8, 1}},
  };
  for (const auto& c : cases) {
    const std::vector<double> ticks = RoundTicks(c.top);
    ASSERT_EQ(ticks.size(), c.ticks.size()) << c.top;
    // The ticks are doubles, and steps such as 0.1 have no exact binary value, so they are
    // compared within a tolerance. The size is asserted first because the loop indexes both lists.
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9) << c.top;
  }
}

TEST(SiteChartsTest, ALineBreaksWhereADayIsMissingAndTheAxesAreLabelled) {
  ChartSpec chart{ChartSpec::Kind::kLine,
                  "chart-share",
                  "Share of the group",
                  "Date",
                  "#d62728",
                  {"2006/07/01", "2006/07/02", "2006/07/03", "2006/07/04"},
                  {{0, 0.1}, {1, 0.3}, {3, 0.2}},
                  1};
  const std::string svg = DrawChart(chart);
  // The points stand at days 0, 1 and 3. Day 2 has none, so the line breaks there: days 0 and 1
  // form one segment and day 3 is a second one by itself.
  EXPECT_NE(svg.find("data-points=\"3\" data-segments=\"2\""), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Share of the group</text>"), std::string::npos);
  EXPECT_NE(svg.find(">Date</text>"), std::string::npos);
  EXPECT_NE(svg.find(">07/04</text>"), std::string::npos);
  EXPECT_NE(svg.find(">30%</text>"), std::string::npos) << "a round value at the top";
  // The same points serve again although their values are shares, not ranks, because only the axis
  // is checked here. In SVG y grows downward, so the small y of 16.0 puts rank 1 at the top.
  chart.kind = ChartSpec::Kind::kRank;
  chart.rankBottom = 12;
  const std::string ranks = DrawChart(chart);
  EXPECT_NE(ranks.find("class=\"y-tick\" x=\"66.0\" y=\"16.0\" text-anchor=\"end\">1</text>"),
            std::string::npos)
      << "rank 1 at the top: " << ranks;
}

TEST(DrawnFilesTest, OnlyPathsInsideTheFolderAreTheSites) {
  // Plain relative paths pass. Refused are paths that climb out, even from the middle, absolute
  // paths, names starting with a dot (the list file among them), empty parts, the empty path and a
  // path with a blank. The first test adds two of the refused paths to the list and expects
  // outside.txt to remain.
  const struct {
    const char* path;
    bool drawn;
  } cases[] = {
      {"index.html", true},
      {"names/12.json", true},
      {"days/2006-07-01.html", true},
      {"../outside.txt", false},
      {"/etc/hostname", false},
      {"names/../../x", false},
      {".velmora-site-files", false},
      {"names//1.html", false},
      {"", false},
      {"a b.html", false},
      {"names/.hidden", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDrawnPath(c.path), c.drawn) << c.path;
}

}  // namespace
