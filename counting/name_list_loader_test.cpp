/*
 * Checks the name list reader from single lines up to a full load over HTTP on loopback. The line
 * tests call the two recognisers directly, while the loading tests put a page on a local site, run
 * LoadNameList against it, and compare the options, the requested paths and the captured stdout.
 * Since the number of progress fields in a log can differ from run to run, whole logs go through
 * IsFetchTranscript instead of a plain string comparison. The last test runs the loader on a
 * second thread and holds the server's answer back, to see that the options lock is free in the
 * meantime.
 */
#include "counting/name_list_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board/env.h"
#include "tests/support/contest_options.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"

namespace {

using std::chrono::seconds;

constexpr std::string_view kAt = "\x81\x97";  // full-width at sign
// Four visible characters and then four backspaces, so the next field printed lands on top of this
// one. One field is 8 bytes, the step by which IsFetchTranscript walks the log.
constexpr std::string_view kCounterField = "  0K\b\b\b\b";

// The trailing <br> lies after the closing mark, so it must not show up in the name that the
// loader stores.
std::string NameLine(std::string_view text) {
  return "&lt;&lt;" + std::string(text) + "&gt;&gt;<br>";
}
// The form in which a name is stored: the outer marks unescaped, the text between them unchanged.
// NameLine("a") on a page thus becomes Name("a"), which is "<<a>>".
std::string Name(std::string_view text) {
  return "<<" + std::string(text) + ">>";
}
// Ends each line with CRLF, the last one too, so the page text has no unfinished line.
std::string Join(const std::vector<std::string>& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\r\n";
  return body;
}

// True when log is prefix, then one or more zero-kilobyte counter fields (the
// fetcher's own and those of its progress callback, however many libcurl
// asked for), then suffix, byte for byte.
::testing::AssertionResult IsFetchTranscript(const std::string& log, const std::string& prefix,
                                             const std::string& suffix) {
  // PrintToString escapes control bytes, so the backspaces of the counter fields can be read in a
  // failure message instead of erasing part of it.
  auto failure = [&] {
    return ::testing::AssertionFailure()
           << "log was:\n"
           << ::testing::PrintToString(log) << "\nexpected " << ::testing::PrintToString(prefix)
           << " + counters + " << ::testing::PrintToString(suffix);
  };
  // The length test has to come first: it keeps log.size() - suffix.size() from wrapping below
  // zero, and it stops a short log from matching prefix and suffix with the same bytes.
  if (log.size() < prefix.size() + suffix.size() || log.compare(0, prefix.size(), prefix) != 0 ||
      log.compare(log.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return failure();
  }
  const std::string middle = log.substr(prefix.size(), log.size() - prefix.size() - suffix.size());
  // An empty middle fails because at least one counter field is required. A middle of 24 bytes can
  // be three fields, whereas 20 bytes cannot be whole fields and fails here.
  if (middle.empty() || middle.size() % kCounterField.size() != 0) return failure();
  for (size_t at = 0; at < middle.size(); at += kCounterField.size()) {
    if (middle.compare(at, kCounterField.size(), kCounterField) != 0) return failure();
  }
  return ::testing::AssertionSuccess();
}

// A name-list site on loopback: serves the pages it is given, 404 for any
// other path, and remembers every path asked for. Its env points the loader
// at it.
class NameListSite {
 public:
  NameListSite() {
    // The pattern matches any path, so a request for a wrong page is recorded too and not just
    // refused. The handler runs on a server thread, hence the lock around the members it shares
    // with the test.
    server_.server().Get(".*",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           std::lock_guard<std::mutex> lock(mutex_);
                           // Recorded before the lookup, so paths answered with 404 count as
                           // requested; the tests of failed loads rely on this.
                           requested_.push_back(request.path);
                           const auto page = pages_.find(request.path);
                           if (page == pages_.end()) {
                             response.status = 404;
                             return;
                           }
                           response.set_content(page->second, "text/html");
                         });
    // Started only after the handler is registered, so no request can meet a server without it.
    server_.Start();
    env_.nameListSiteAddress = server_.Url("/");
  }

  const Env& env() const { return env_; }

  // May be called while the server runs, and replaces an earlier body for the same path. A test
  // can therefore let one load fail and then publish the page for the next.
  void Serve(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(mutex_);
    pages_[path] = std::move(body);
  }
  // Returns a copy made under the lock, so the caller can inspect it while the handler goes on
  // appending.
  std::vector<std::string> Requested() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
  }
  const LoopbackServer& server() const { return server_; }

 private:
  // Guards pages_ and requested_, which the test thread and the server's handler both use.
  std::mutex mutex_;
  std::map<std::string, std::string> pages_;
  std::vector<std::string> requested_;
  Env env_;
  LoopbackServer server_;  // last: stops before what its handler reads goes away
};

// Runs one load and returns what it printed. The mutex can be local because no other thread
// touches options here; the test of locking calls LoadNameList itself.
std::string LoadLogged(const NameListSite& site, CounterOptions& options) {
  std::mutex lock;
  StdoutCapture capture;
  LoadNameList(site.env(), options, lock);
  return capture.Finish();
}

// --- Line kinds -------------------------------------------------------------

TEST(IsGroupTitleLine, RecognisesLeadingBoldTitle) {
  // The cases pin three rules: the mark must stand at the very start, case matters, and the first
  // closing mark ends the title. In "<B>Group A</B> (12 names) <B>x</B>" the first "</B>" is at
  // offset 10, so the title is the 7 bytes from offset 3. An empty title is still a title.
  struct Case {
    std::string line;
    bool isTitle;
    std::string title;
  } cases[] = {
      {"<B>Group A</B>", true, "Group A"},
      {"<B>Group A</B>\r", true, "Group A"},
      {"<B>Group A</B> (12 names) <B>x</B>", true, "Group A"},
      {"<B></B>", true, ""},
      {"<B>\x83\x4F\x83\x8B\x81\x5B\x83\x76</B><br>", true, "\x83\x4F\x83\x8B\x81\x5B\x83\x76"},
      {"<b>Group A</b>", false, ""},
      {"<B>Group A</b>", false, ""},
      {" <B>Group A</B>", false, ""},
      {"x<B>Group A</B>", false, ""},
      {"<B>Group A", false, ""},
      {"</B><B>Group A", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    // A preset value tells an output left alone from one set to an empty title, which "<B></B>"
    // gives.
    std::string title = "untouched";
    EXPECT_EQ(IsGroupTitleLine(c.line, title), c.isTitle) << ::testing::PrintToString(c.line);
    EXPECT_EQ(title, c.isTitle ? c.title : "untouched") << ::testing::PrintToString(c.line);
  }
}

TEST(IsNameLine, RecognisesEscapedMarkersAtLineStart) {
  const std::string vote = "a" + std::string(kAt) + "x";
  // The text ends at the first closing mark, so "&lt;&lt;a&gt;&gt;b&gt;&gt;" gives "<<a>>".
  // Entities inside the text stay as they are, as the &nbsp; case shows, and an empty text still
  // counts as a name.
  struct Case {
    std::string line;
    bool isName;
    std::string name;
  } cases[] = {
      {"&lt;&lt;" + vote + "&gt;&gt;", true, Name(vote)},
      {"&lt;&lt;" + vote + "&gt;&gt;\r", true, Name(vote)},
      {"&lt;&lt;" + vote + "&gt;&gt;<br>&lt;&lt;b&gt;&gt;", true, Name(vote)},
      {"&lt;&lt;a&gt;&gt;b&gt;&gt;", true, "<<a>>"},
      {"&lt;&lt;&gt;&gt;", true, "<<>>"},
      {"&lt;&lt;abc&gt;&gt;", true, "<<abc>>"},
      {"&lt;&lt;a&nbsp;b&gt;&gt;", true, "<<a&nbsp;b>>"},
      {"&lt;&lt;" + vote, false, ""},
      {"&lt;&lt;" + vote + "\r", false, ""},
      {"&lt;&lt;a&gt;", false, ""},
      {" &lt;&lt;a&gt;&gt;", false, ""},
      {"x&lt;&lt;a&gt;&gt;", false, ""},
      {"&LT;&LT;a&GT;&GT;", false, ""},
      {"&lt;a&gt;&gt;", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string name = "untouched";
    EXPECT_EQ(IsNameLine(c.line, name), c.isName) << ::testing::PrintToString(c.line);
    EXPECT_EQ(name, c.isName ? c.name : "untouched") << ::testing::PrintToString(c.line);
  }
}

TEST(IsNameLine, CutsNameTextToItsFirst999Bytes) {
  // Distinct bytes, so that a cut at the wrong place shows.
  std::string longText;
  // The letters repeat every 26 bytes, so neighbouring bytes differ and a text shifted by one
  // would not compare equal.
  for (int i = 0; i < 2000; ++i) longText += static_cast<char>('a' + i % 26);
  struct Case {
    size_t length;
    size_t kept;
  } cases[] = {{998, 998}, {999, 999}, {1000, 999}, {2000, 999}};
  // The limit applies to the text without its marks: 1000 bytes are cut to 999, and the stored
  // name is then 999 + 4 = 1003 bytes long. A text of exactly 999 bytes passes whole.
  for (const Case& c : cases) {
    const std::string text = longText.substr(0, c.length);
    std::string name;
    ASSERT_TRUE(IsNameLine("&lt;&lt;" + text + "&gt;&gt;\r", name)) << c.length;
    EXPECT_EQ(name, Name(text.substr(0, c.kept))) << c.length;
  }
}

// --- Page address -----------------------------------------------------------

TEST(NameListPageAddress, AppendsZeroPaddedMonthAndDay) {
  Env env;
  // The base ends in a slash because the path is appended to it as it is.
  env.nameListSiteAddress = "http://lists.example/contest/";
  EXPECT_EQ(NameListPageAddress(env, 3, 5), "http://lists.example/contest/a06/p0305.html");
  EXPECT_EQ(NameListPageAddress(env, 12, 31), "http://lists.example/contest/a06/p1231.html");
  // Month and day are only formatted, not checked against a calendar, so 13 and 45 simply become
  // "p1345".
  EXPECT_EQ(NameListPageAddress(env, 13, 45), "http://lists.example/contest/a06/p1345.html");
}

// --- Loading ----------------------------------------------------------------

TEST(LoadNameList, StoresGroupsAndLogsTheirSizes) {
  NameListSite site;
  site.Serve("/a06/p0305.html",
             Join({"<html><body>", "<B>Group A</B><br>", NameLine("a" + std::string(kAt) + "x"),
                   NameLine("b" + std::string(kAt) + "x"), "<B>Group B</B><br>",
                   NameLine("c" + std::string(kAt) + "y"), "</body></html>"}));
  CounterOptions options = ContestOn(2006, 3, 5);

  const std::string log = LoadLogged(site, options);

  const std::string address = site.server().Url("/a06/p0305.html");
  EXPECT_TRUE(IsFetchTranscript(log, "Loading name list:\n" + address + " ...",
                                "DONE\nFound 2 groups.\nGroup 1 has 2 names.\n"
                                "Group 2 has 1 names.\n\n"));
  // Exactly one request: the page is fetched once, and from the path built from the contest's
  // month and day.
  EXPECT_EQ(site.Requested(), std::vector<std::string>{"/a06/p0305.html"});
  EXPECT_TRUE(options.nameListLoaded);
  EXPECT_EQ(options.nameListMonth, 3);
  EXPECT_EQ(options.nameListDay, 5);
  ASSERT_EQ(options.groups.size(), 2u);
  EXPECT_EQ(options.groups[0].title, "Group A");
  EXPECT_EQ(options.groups[0].names,
            (std::vector<std::string>{Name("a" + std::string(kAt) + "x"),
                                      Name("b" + std::string(kAt) + "x")}));
  EXPECT_EQ(options.groups[1].title, "Group B");
  EXPECT_EQ(options.groups[1].names, std::vector<std::string>{Name("c" + std::string(kAt) + "y")});
}

// Each case goes through a real fetch, so line cutting is covered together with grouping. A group
// is closed at the next title or at the end of the page and is kept only if it has names, which is
// why both the leading and the trailing empty titles vanish.
TEST(LoadNameList, ArrangesPageLinesIntoGroups) {
  struct Group {
    std::string title;
    std::vector<std::string> names;
  };
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Group> groups;
  } cases[] = {
      {"names before the first title form an untitled group",
       {NameLine("a"), "<B>T</B>", NameLine("b")},
       {{"", {"<<a>>"}}, {"T", {"<<b>>"}}}},
      {"a title followed directly by a title is dropped",
       {"<B>Empty</B>", "<B>T</B>", NameLine("a")},
       {{"T", {"<<a>>"}}}},
      {"a last title without names is dropped",
       {"<B>T</B>", NameLine("a"), "<B>Trailing</B>"},
       {{"T", {"<<a>>"}}}},
      {"repeated names stay, in page order",
       {"<B>T</B>", NameLine("b"), NameLine("a"), NameLine("b")},
       {{"T", {"<<b>>", "<<a>>", "<<b>>"}}}},
      {"other lines between names are ignored",
       {"<B>T</B>", "<hr>", NameLine("a"), "  " + NameLine("x"), "<b>not</b>", NameLine("b")},
       {{"T", {"<<a>>", "<<b>>"}}}},
  };
  for (const Case& c : cases) {
    NameListSite site;
    site.Serve("/a06/p0305.html", Join(c.lines));
    CounterOptions options = ContestOn(2006, 3, 5);
    LoadLogged(site, options);
    // Must stop the test on a mismatch, since the loop below indexes options.groups by the
    // expected count.
    ASSERT_EQ(options.groups.size(), c.groups.size()) << c.what;
    for (size_t i = 0; i < c.groups.size(); ++i) {
      EXPECT_EQ(options.groups[i].title, c.groups[i].title) << c.what;
      EXPECT_EQ(options.groups[i].names, c.groups[i].names) << c.what;
    }
  }
}

// An empty result is still a successful load: the list of day 4 is replaced by no groups and the
// flag is set for day 5, so a further call for that day would not fetch again.
TEST(LoadNameList, PageWithoutGroupsCountsAsLoaded) {
  NameListSite site;
  site.Serve("/a06/p0305.html", "<html>\n<body>no list yet</body>\n</html>\n");
  CounterOptions options = ContestOn(2006, 3, 5);
  options.nameListLoaded = true;
  options.nameListMonth = 3;
  options.nameListDay = 4;
  options.groups = {NameGroup{{"<<old>>"}, "Old"}};

  const std::string log = LoadLogged(site, options);

  EXPECT_TRUE(
      IsFetchTranscript(log, "Loading name list:\n" + site.server().Url("/a06/p0305.html") + " ...",
                        "DONE\nFound 0 groups.\n\n"));
  EXPECT_TRUE(options.nameListLoaded);
  EXPECT_EQ(options.nameListMonth, 3);
  EXPECT_EQ(options.nameListDay, 5);
  EXPECT_TRUE(options.groups.empty());
}

// Only the loaded flag, the month and the day decide. The cases vary the contest year and
// useNameList as well, to show that neither causes or prevents a fetch.
TEST(LoadNameList, FetchesUnlessTheListOfTheMonthAndDayIsInPlace) {
  struct Case {
    const char* what;
    bool loaded;
    int32_t listMonth;
    int32_t listDay;
    int32_t contestYear;
    bool useNameList;
    bool fetches;
  } cases[] = {
      {"loaded for the day", true, 3, 5, 2006, true, false},
      {"loaded for the same day of another year", true, 3, 5, 2007, true, false},
      {"loaded for the day, list not in use", true, 3, 5, 2006, false, false},
      {"loaded for another day", true, 3, 4, 2006, true, true},
      {"loaded for another month", true, 4, 5, 2006, true, true},
      {"month and day match but nothing loaded", false, 3, 5, 2006, true, true},
      {"nothing loaded, list not in use", false, 0, 0, 2006, false, true},
  };
  for (const Case& c : cases) {
    NameListSite site;
    site.Serve("/a06/p0305.html", Join({"<B>New</B>", NameLine("n")}));
    CounterOptions options = ContestOn(c.contestYear, 3, 5);
    options.useNameList = c.useNameList;
    options.nameListLoaded = c.loaded;
    options.nameListMonth = c.listMonth;
    options.nameListDay = c.listDay;
    // The old group makes the outcome visible: its title survives when the load is skipped and
    // gives way to "New" when the page is fetched.
    options.groups = {NameGroup{{"<<old>>"}, "Old"}};

    const std::string log = LoadLogged(site, options);

    EXPECT_EQ(site.Requested().size(), c.fetches ? 1u : 0u) << c.what;
    ASSERT_EQ(options.groups.size(), 1u) << c.what;
    EXPECT_EQ(options.groups[0].title, c.fetches ? "New" : "Old") << c.what;
    if (c.fetches) {
      EXPECT_NE(log, "") << c.what;
      EXPECT_TRUE(options.nameListLoaded) << c.what;
      EXPECT_EQ(options.nameListMonth, 3) << c.what;
      EXPECT_EQ(options.nameListDay, 5) << c.what;
    } else {
      // A skipped load returns before its first print, so the log is empty and not merely short.
      EXPECT_EQ(log, "") << c.what;
    }
  }
}

// The stored day 4 differs from the contest's day 5, so a fetch is tried. When it fails,
// LoadNameList returns before StoreList, and the old groups keep their own month and day.
TEST(LoadNameList, MissingPageKeepsTheListOfAnotherDay) {
  NameListSite site;  // serves no page: every request gets 404
  CounterOptions options = ContestOn(2006, 3, 5);
  options.nameListLoaded = true;
  options.nameListMonth = 3;
  options.nameListDay = 4;
  options.groups = {NameGroup{{"<<a>>", "<<b>>"}, "Old"}};

  const std::string log = LoadLogged(site, options);

  EXPECT_TRUE(IsFetchTranscript(
      log, "Loading name list:\n" + site.server().Url("/a06/p0305.html") + " ...", "FAILED\n\n"));
  EXPECT_EQ(site.Requested(), std::vector<std::string>{"/a06/p0305.html"});
  EXPECT_TRUE(options.nameListLoaded);
  EXPECT_EQ(options.nameListMonth, 3);
  EXPECT_EQ(options.nameListDay, 4);
  ASSERT_EQ(options.groups.size(), 1u);
  EXPECT_EQ(options.groups[0].title, "Old");
  EXPECT_EQ(options.groups[0].names, (std::vector<std::string>{"<<a>>", "<<b>>"}));
}

// A failed load leaves nameListLoaded false, so the second call asks for the page again instead of
// taking the day as done.
TEST(LoadNameList, FailedLoadIsTriedAgainByTheNextCall) {
  NameListSite site;
  CounterOptions options = ContestOn(2006, 3, 5);
  LoadLogged(site, options);
  EXPECT_FALSE(options.nameListLoaded);

  site.Serve("/a06/p0305.html", Join({"<B>T</B>", NameLine("a")}));
  LoadLogged(site, options);

  EXPECT_EQ(site.Requested().size(), 2u);
  EXPECT_TRUE(options.nameListLoaded);
  ASSERT_EQ(options.groups.size(), 1u);
}

TEST(LoadNameList, DoesNotHoldTheLockDuringTheFetch) {
  LoopbackServer server;
  // The two promises fix the order: the handler reports that the request is in, then waits until
  // the test has probed the lock. Without them the fetch could be over before the probe.
  std::promise<void> requestArrived;
  std::promise<void> mayAnswer;
  std::shared_future<void> answer = mayAnswer.get_future().share();
  std::atomic<bool> answeredInTime{false};
  server.server().Get("/a06/p0305.html", [&](const httplib::Request&, httplib::Response& response) {
    requestArrived.set_value();
    // The wait is bounded, so a test that gets stuck fails through answeredInTime rather than
    // hanging the server thread.
    answeredInTime = answer.wait_for(seconds(5)) == std::future_status::ready;
    response.set_content(Join({"<B>T</B>", NameLine("a")}), "text/html");
  });
  server.Start();
  Env env;
  env.nameListSiteAddress = server.Url("/");
  CounterOptions options = ContestOn(2006, 3, 5);
  std::mutex optionsLock;

  StdoutCapture capture;
  std::thread loader([&] { LoadNameList(env, options, optionsLock); });
  const bool arrived =
      requestArrived.get_future().wait_for(seconds(5)) == std::future_status::ready;
  bool lockFree = false;
  if (arrived) {
    // Trying the lock instead of waiting for it turns a loader that holds it into a failed check.
    // The lock is released at the end of this block, before the join, because the loader needs it
    // to store the list.
    std::unique_lock<std::mutex> lock(optionsLock, std::try_to_lock);
    lockFree = lock.owns_lock();
    if (lockFree) {
      // The user picks another date while the page is on its way.
      options.month = 4;
      options.day = 1;
    }
  }
  // Done even when no request arrived, so that a late handler is not left waiting while the loader
  // is joined.
  mayAnswer.set_value();
  // The join comes before the first ASSERT, which may leave the function: destroying a thread that
  // is still joinable ends the program.
  loader.join();
  capture.Finish();

  ASSERT_TRUE(arrived);
  EXPECT_TRUE(lockFree);
  EXPECT_TRUE(answeredInTime);
  std::lock_guard<std::mutex> lock(optionsLock);
  EXPECT_TRUE(options.nameListLoaded);
  // Still 3 and 5, although the options were changed to 4 and 1 during the fetch: the list is
  // stored under the date copied when the load began. A later call would then see the mismatch and
  // fetch the new date's page.
  EXPECT_EQ(options.nameListMonth, 3);
  EXPECT_EQ(options.nameListDay, 5);
  EXPECT_EQ(options.groups.size(), 1u);
}

}  // namespace
