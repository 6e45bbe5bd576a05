// velmora-count --archive --site against the simulator: each recorded count
// puts the day's ranklist and audit page into the site's days/YYYY-MM-DD/,
// redraws the site (the day page links them), and a recount writes only the
// pages it changed; --site without --archive is a usage error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/test_directory.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Runs velmora-count to its end as a child process and judges it by its exit code, its stderr and
// the files it leaves. One test counts the same simulated day twice with the same arguments, so
// the second run meets the archive and site that the first one made. The other passes option sets
// that do not fit together and expects exit code 2 with a message naming the cause.
struct Ran {
  int exitCode = -1;
  std::string err;
};

Ran RunToEnd(const std::vector<std::string>& args) {
  ChildProcess child(VELMORA_COUNT, args, ChildOptions::CapturingStderr());
  // Stdout is drained before the wait, so the child cannot stall on a full pipe; its text is not
  // needed here.
  child.ReadAll(120s);
  Ran ran;
  ran.exitCode = child.Wait(10s);
  ran.err = child.StderrText();
  return ran;
}

TEST(CountSiteTest, EachRecordedCountRedrawsTheSiteWithTheDaysOwnPages) {
  TestDirectory dir("count-site");
  // One simulator serves both runs, so the recount sees the same day.
  BoardSimulator sim({"--seed", "31", "--date", "2006/07/01"});
  ASSERT_FALSE(sim.address().empty());
  const fs::path site = dir / "site";
  const std::vector<std::string> args = {"--date",           "2006/07/01",
                                         "--board",          sim.address(),
                                         "--name-list-site", sim.address() + "/",
                                         "--output",         (dir / "ranklist.html").string(),
                                         "--archive",        (dir / "season.db").string(),
                                         "--site",           site.string(),
                                         "--site-url",       "https://counts.example/season"};
  const Ran first = RunToEnd(args);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.err.find("Site redrawn in " + site.string() + ": "), std::string::npos)
      << first.err;
  EXPECT_EQ(ReadFileText(site / "days" / "2006-07-01" / "ranklist.html"),
            ReadFileText(dir / "ranklist.html"));
  EXPECT_TRUE(fs::exists(site / "days" / "2006-07-01" / "audit.html"));
  const std::string day = ReadFileText(site / "days" / "2006-07-01.html");
  // The link is relative to the day page's own folder, days/, so it resolves to
  // days/2006-07-01/ranklist.html.
  EXPECT_NE(day.find("href=\"2006-07-01/ranklist.html\""), std::string::npos) << day;
  EXPECT_NE(day.find("href=\"2006-07-01/audit.html\""), std::string::npos);
  // The feed needs absolute addresses: the --site-url value, a slash, then the page's path within
  // the site.
  EXPECT_NE(
      ReadFileText(site / "feed.xml").find("https://counts.example/season/days/2006-07-01.html"),
      std::string::npos);
  EXPECT_NE(ReadFileText(site / "index.html").find("href=\"days/2006-07-01.html\""),
            std::string::npos);

  // A recount of an unchanged day: its counts and times change, the names'
  // pages do not.
  const Ran again = RunToEnd(args);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  const size_t at = again.err.find("Site redrawn in ");
  ASSERT_NE(at, std::string::npos) << again.err;
  // The search for the colon starts at the message itself, so earlier log lines cannot match.
  // Adding 2 steps over the colon and space, and stoul stops after the digits: "Site redrawn in
  // DIR: 7 ..." gives 7.
  const size_t written = std::stoul(again.err.substr(again.err.find(": ", at) + 2));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 10u) << again.err;
}

TEST(CountSiteTest, TheSiteNeedsTheArchiveAndItsOptionsTheSite) {
  TestDirectory dir("count-site-usage");
  const std::string holding = (dir / "site").string();
  // The folder exists beforehand, so the last case turns on the archive lying inside it.
  fs::create_directories(holding);
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--site", "site"}, "--site draws the season from the archive: give --archive FILE too"},
      {{"--archive", "a.db", "--site-url", "https://x/"}, "apply to the site: give --site DIR"},
      {{"--archive", "a.db", "--alias", "pairs.txt"}, "apply to the site: give --site DIR"},
      {{"--archive", holding + "/season.db", "--site", holding},
       "give the site a folder that holds no archive"},
  };
  for (const auto& c : cases) {
    const Ran ran = RunToEnd(c.args);
    EXPECT_EQ(ran.exitCode, 2) << ran.err;
    EXPECT_NE(ran.err.find(c.says), std::string::npos) << ran.err;
  }
}

}  // namespace
