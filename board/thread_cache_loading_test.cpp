/*
 * Runs ThreadCache::Load against a fake board and a fixed clock, and checks the console log, the
 * order and content of the cached threads, the requests the board received and the cache's own
 * load time. A test sets an index and pages on the board, seeds the cache through Cached, calls
 * Load, then reads log_, errors_ and cache_. The derived fixtures vary one thing at a time, such
 * as a thread's position, its age, or a fetch that fails or comes back without votes.
 * ConditionalReloadTest also carries a kept index from one load to the next. NeedsReloadTest
 * stands apart: it asks CounterOptions for the reload decision directly, with no board.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "board/page_fetcher.h"
#include "board/record_budget.h"
#include "board/thread_index.h"
#include "counting/records.h"
#include "tests/support/contest_options.h"
#include "tests/support/fake_board.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/hostile_pages.h"
#include "tests/support/output_capture.h"

namespace {

using Stamps = std::vector<std::pair<std::string, std::string>>;

// Noon on the contest date, the reading the fixture's clock starts with. A load that succeeds
// stamps cache_.loadTime with the clock's time, so this must differ from kEarlier for a test to
// tell success from failure.
const SYSTEMTIME kNow = At(2006, 3, 5, 12, 0, 0);
// Four days and four hours before kNow: a copy of this age is past both reload intervals, and a
// cache still stamped with it was not completed by a load.
const SYSTEMTIME kEarlier = At(2006, 3, 1, 8, 0, 0);
const Stamps kRecent = {{"2006/03/05", "11:00:00"}};
// One post more than kRecent. Where the cache is seeded with one and the board serves the other,
// the post count alone tells which copy a record holds.
const Stamps kRecentTwice = {{"2006/03/05", "11:00:00"}, {"2006/03/05", "11:30:00"}};
// The last post is on the contest date but still counts as too old, while 11:00 on that date does
// not: the date alone does not decide whether the walk ends.
const Stamps kLastBeforeWindow = {{"2006/03/04", "22:00:00"}, {"2006/03/05", "00:30:00"}};
// The progress field as printed: four characters, then four backspaces that bring the cursor back,
// so that the next text on a terminal overwrites it.
const std::string kCounter = "  0K\b\b\b\b";

// A thread page of the given lines.
std::string PageOf(const std::vector<std::string>& lines) {
  // An empty list still gives a complete page, one without posts, which the tests of emptied
  // threads serve.
  std::string page = "<html><dl>\n";
  for (const std::string& line : lines) page += line + "\n";
  return page + "</dl></html>\n";
}

// libcurl calls the progress callback a varying number of times; with pages
// below 512 bytes every call prints the same zero field, so a run of them is
// one field.
std::string CollapseCounters(std::string log) {
  const std::string twice = kCounter + kCounter;
  // The search resumes at the same offset because the field left there may pair with the one after
  // it: three in a row become two, then one. Each pass removes one field, so the loop ends.
  for (size_t at = log.find(twice); at != std::string::npos; at = log.find(twice, at)) {
    log.erase(at, kCounter.size());
  }
  return log;
}

// GoogleTest builds a new fixture object for every test, so cache, board and logs start fresh. A
// test that loops over several cases shares one object and has to clear the cache and the request
// counts itself.
class ThreadCacheLoadTest : public testing::Test {
 protected:
  ThreadCacheLoadTest() : timeZone_("UTC0"), clock_(kNow) {
    // Load takes its time from this environment. Tests call clock_.Set after this point and expect
    // the new time in the records, so the environment has to follow clock_ and not the time it had
    // here.
    board_.env().clock = clock_;
    // The defaults for the tests below: latest threads are reloaded once older than 15 minutes,
    // older ones not at all, since their switch is off. The 30-minute interval matters where a
    // test turns that switch on.
    options_ = ContestOn(2006, 3, 5);
    options_.autoReloadNew = true;
    options_.newThreadInterval = 15;
    options_.autoReloadOld = false;
    options_.oldThreadInterval = 30;
    cache_.loadTime = kEarlier;
  }

  // A loaded cache entry for key whose posts carry stamps.
  ThreadRecord Cached(const std::string& key, const SYSTEMTIME& loadTime, const Stamps& stamps) {
    ThreadRecord thread;
    thread.url = board_.ThreadUrl(key);
    thread.loaded = true;
    std::vector<std::string> lines;
    int number = 1;
    for (const auto& [date, time] : stamps) {
      // The posts go through the real parser, as a fetched page's would. Their code differs from
      // the codes in the pages served, so a test can tell a kept post from a fetched one.
      lines.push_back(FakeBoard::PostLine(number++, date, time, "CCCCCCCC-DDDDDDD"));
    }
    thread.ParsePosts(lines);
    thread.loadTime = loadTime;
    return thread;
  }

  // Runs one load with both output streams captured. log_ and errors_ are replaced on each call,
  // so after a second load they hold that load's output alone. Both captures are finished before
  // returning, which keeps the messages of later assertions out of them.
  bool Load(bool forceReload) {
    StderrCapture errors;
    StdoutCapture capture;
    const bool ok = cache_.Load(board_.env(), options_, forceReload);
    log_ = CollapseCounters(capture.Finish());
    errors_ = errors.Finish();
    return ok;
  }

  // Gives the addresses in the order the cache holds them, which is not the index's order: new
  // threads are appended behind those already cached.
  std::vector<std::string> CachedUrls() const {
    std::vector<std::string> urls;
    for (const ThreadRecord& thread : cache_.threads) urls.push_back(thread.url);
    return urls;
  }
  std::vector<std::string> Urls(const std::vector<std::string>& keys) const {
    std::vector<std::string> urls;
    for (const std::string& key : keys) urls.push_back(board_.ThreadUrl(key));
    return urls;
  }
  int Requests(const std::string& key) const { return board_.Requests(FakeBoard::ThreadPath(key)); }
  bool Logged(const std::string& text) const { return log_.find(text) != std::string::npos; }
  // The console line of one visited thread.
  std::string VisitLine(const std::string& key, const std::string& outcome) const {
    // A fetch prints the progress field whether it ends in DONE or FAILED; a thread used from the
    // cache prints none. The comparison includes the newline, so callers must pass the outcome
    // with it.
    const bool fetched = outcome != "USING CACHE\n";
    return board_.ThreadUrl(key) + " ..." + (fetched ? kCounter : "") + outcome;
  }

  // Members are built in this order and destroyed in reverse, so the time zone is set before the
  // clock and the board exist and is restored after they are gone.
  ScopedTimeZone timeZone_;
  FixedLocalClock clock_;
  FakeBoard board_;
  CounterOptions options_;
  ThreadCache cache_;
  std::string log_;
  std::string errors_;
};

TEST_F(ThreadCacheLoadTest, WholeLoadTranscript) {
  // The log counts listings, not distinct threads: A is listed twice and the line says 5.
  board_.SetIndex({"A", "B", "A", "C", "D"});
  board_.SetThread("A", kRecent);
  board_.SetThread("C", kLastBeforeWindow);
  board_.SetThread("D", kRecent);
  // Loaded at kNow, so its age is zero and the unforced walk uses it without a request.
  cache_.threads.push_back(Cached("B", kNow, kRecent));

  ASSERT_TRUE(Load(false));

  // A is new; B is fresh; A at its second listing is cached and fresh; C is
  // new and too old, so D is never visited.
  const std::string expected =
      "Loading thread list from " + board_.Url(FakeBoard::kIndexPath) + " ..." + kCounter +
      "DONE\n"
      "Found 5 Velmora 06 related threads.\n"
      "\nLoading threads:\n" +
      VisitLine("A", "DONE\n") + VisitLine("B", "USING CACHE\n") + VisitLine("A", "USING CACHE\n") +
      VisitLine("C", "DONE\n") + "The rest threads are too old, hence dropped.\n";
  EXPECT_EQ(log_, expected);
  // B was cached beforehand and keeps the first place; A and C are appended as they are visited. C
  // is kept although it ends the walk, and D is not in the cache at all.
  EXPECT_EQ(CachedUrls(), Urls({"B", "A", "C"}));
  EXPECT_EQ(Requests("A"), 1);
  EXPECT_EQ(Requests("D"), 0);
  // Ending at a thread that is too old is a normal finish, so the cache is stamped as loaded.
  EXPECT_EQ(cache_.loadTime, kNow);
}

// Pages fetched one after another may all be in parse at once: they still
// join in the walk's order, and a thread listed again is visited as cached.
TEST_F(ThreadCacheLoadTest, ThreadsJoinInTheWalksOrderWhileSeveralAreInParse) {
  board_.SetIndex({"A", "C", "E", "A", "C"});
  for (const char* key : {"A", "C", "E"}) board_.SetThread(key, kRecentTwice);
  ASSERT_TRUE(Load(false));
  EXPECT_EQ(CachedUrls(), Urls({"A", "C", "E"}));
  // One search over three joined lines also checks that they are adjacent: the repeated listings
  // are visited directly after E and without a fetch.
  EXPECT_TRUE(Logged(VisitLine("E", "DONE\n") + VisitLine("A", "USING CACHE\n") +
                     VisitLine("C", "USING CACHE\n")));
  for (const ThreadRecord& thread : cache_.threads) {
    EXPECT_EQ(thread.posts.size(), 2u);
    // The index's title, without its post count.
    EXPECT_EQ(thread.title, "Velmora2006\x93\x8A\x95\x5B\x83\x58\x83\x8C");
  }
  EXPECT_EQ(Requests("A"), 1);
}

TEST_F(ThreadCacheLoadTest, EmptyIndexVisitsNothingAndSucceeds) {
  board_.SetIndex({});
  cache_.threads.push_back(Cached("B", kEarlier, kRecent));
  ASSERT_TRUE(Load(false));
  EXPECT_TRUE(Logged("DONE\nFound 0 Velmora 06 related threads.\n\nLoading threads:\n"));
  // The heading is the last output: no visit and no line about old threads follows it. B, which
  // the index does not list, stays cached.
  EXPECT_TRUE(log_.ends_with("\nLoading threads:\n"));
  EXPECT_EQ(CachedUrls(), Urls({"B"}));
  EXPECT_EQ(cache_.loadTime, kNow);
}

TEST_F(ThreadCacheLoadTest, IndexFailureLeavesCacheUntouched) {
  cache_.threads.push_back(Cached("B", kEarlier, kRecent));
  // No index was set on the board, so the fetch of the index fails. Even a forced load must then
  // leave the records, their posts and both load times as they were.
  EXPECT_FALSE(Load(true));
  EXPECT_EQ(log_, "Loading thread list from " + board_.Url(FakeBoard::kIndexPath) + " ..." +
                      kCounter + "FAILED\n");
  ASSERT_EQ(CachedUrls(), Urls({"B"}));
  EXPECT_EQ(cache_.threads[0].loadTime, kEarlier);
  EXPECT_EQ(cache_.threads[0].posts.size(), 1u);
  EXPECT_EQ(cache_.loadTime, kEarlier);
  EXPECT_EQ(Requests("B"), 0);
}

// A listed thread whose key forms no address is skipped as if unlisted, with a
// warning on stderr that shows its control bytes escaped; the others load.
TEST_F(ThreadCacheLoadTest, AThreadWhoseKeyFormsNoAddressIsSkipped) {
  // The key carries an escape and a bell byte. The hex escape ends at the bracket, which is no hex
  // digit, so the terminal sequence is spelled as intended.
  board_.SetIndex({"A", "B\x1b[2J\a", "C"});
  board_.SetThread("A", kRecent);
  board_.SetThread("C", kRecent);
  ASSERT_TRUE(Load(false));
  // The skipped thread is left out of the count as well: three are listed, and the line says 2.
  EXPECT_TRUE(Logged("Found 2 Velmora 06 related threads.\n\nLoading threads:\n" +
                     VisitLine("A", "DONE\n") + VisitLine("C", "DONE\n")))
      << log_;
  EXPECT_EQ(log_.find('\x1b'), std::string::npos);
  EXPECT_EQ(CachedUrls(), Urls({"A", "C"}));
  EXPECT_EQ(errors_,
            "Skipped a thread of the index: its key \"B\\x1b[2J\\x07\" forms no address.\n");
}

// Board text in the log shows its control bytes as stderr does.
TEST_F(ThreadCacheLoadTest, ControlBytesOfTheBoardsAddressAreShownEscaped) {
  board_.env().boardAddress = board_.Url("/\x1b[2J\b");
  EXPECT_FALSE(Load(false));
  // The backspace inside the address is shown as an escape, while those of the progress field stay
  // raw: escaping applies to the board's text, not to the program's own cursor movement.
  EXPECT_EQ(log_, "Loading thread list from " + board_.Url("/\\x1b[2J\\x08") +
                      "/vote/subback.html ..." + kCounter + "FAILED\n");
}

// One setting of the two reload switches, with the number of requests expected for B, C and D in
// that order.
struct PositionCase {
  const char* label;
  bool autoReloadNew;
  bool autoReloadOld;
  std::vector<int> requestsOfBCD;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the label for a failing
// case in place of the struct's raw bytes. The other case types below do the same.
void PrintTo(const PositionCase& c, std::ostream* os) {
  *os << c.label;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class CachedPositionTest : public ThreadCacheLoadTest,
                           public testing::WithParamInterface<PositionCase> {};

// Index new A, then cached B, C, D: the new thread takes no position, so B and
// C are the two latest cached threads and D is the first old one.
TEST_P(CachedPositionTest, OnlyCachedThreadsTakePositions) {
  const PositionCase& c = GetParam();
  options_.autoReloadNew = c.autoReloadNew;
  options_.autoReloadOld = c.autoReloadOld;
  board_.SetIndex({"A", "B", "C", "D"});
  for (const char* key : {"A", "B", "C", "D"}) board_.SetThread(key, kRecentTwice);
  // B and C are 16 minutes old, past the 15-minute interval, and D is two days old, past the
  // 30-minute one. Age therefore allows a reload for all three, and the switches alone decide.
  cache_.threads.push_back(Cached("B", At(2006, 3, 5, 11, 44, 0), kRecent));
  cache_.threads.push_back(Cached("C", At(2006, 3, 5, 11, 44, 0), kRecent));
  cache_.threads.push_back(Cached("D", At(2006, 3, 3, 12, 0, 0), kRecent));

  ASSERT_TRUE(Load(false));

  EXPECT_EQ(Requests("A"), 1);
  // If A took a position, C would move to position 2 and follow the old-thread switch: the first
  // case would give 1, 0, 0 instead of 1, 1, 0.
  EXPECT_EQ((std::vector<int>{Requests("B"), Requests("C"), Requests("D")}), c.requestsOfBCD);
  EXPECT_EQ(CachedUrls(), Urls({"B", "C", "D", "A"}));
  for (size_t i = 0; i < 3; ++i) {
    const bool reloaded = c.requestsOfBCD[i] == 1;
    // The board serves two posts and the cached copies hold one, so the count shows whether the
    // record's content was really replaced.
    EXPECT_EQ(cache_.threads[i].posts.size(), reloaded ? 2u : 1u) << i;
  }
}

// The label becomes part of the test's name, so it must be unique in its suite and made of
// letters, digits or underscores. The suites below are named the same way.
INSTANTIATE_TEST_SUITE_P(
    Switches, CachedPositionTest,
    testing::Values(PositionCase{"NewThreadSettingsOnly", true, false, {1, 1, 0}},
                    PositionCase{"OldThreadSettingsOnly", false, true, {0, 0, 1}}),
    [](const testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.label); });

struct AgeCase {
  const char* label;
  SYSTEMTIME loadTime;
  bool reloaded;
};
void PrintTo(const AgeCase& c, std::ostream* os) {
  *os << c.label;
}

class ReloadAgeTest : public ThreadCacheLoadTest, public testing::WithParamInterface<AgeCase> {};

// B is at position 0 (15-minute interval); D at position 2 follows the
// old-thread switch, which is off, however old its copy.
TEST_P(ReloadAgeTest, LatestThreadReloadedOnlyPastItsInterval) {
  const AgeCase& c = GetParam();
  board_.SetIndex({"B", "C", "D"});
  for (const char* key : {"B", "C", "D"}) board_.SetThread(key, kRecentTwice);
  cache_.threads.push_back(Cached("B", c.loadTime, kRecent));
  // C is fresh and is here to take position 1, which puts D at position 2 under the old-thread
  // settings.
  cache_.threads.push_back(Cached("C", kNow, kRecent));
  cache_.threads.push_back(Cached("D", At(2006, 2, 1, 12, 0, 0), kRecent));

  ASSERT_TRUE(Load(false));

  EXPECT_TRUE(Logged(VisitLine("B", c.reloaded ? "DONE\n" : "USING CACHE\n")));
  EXPECT_EQ(Requests("B"), c.reloaded ? 1 : 0);
  // A reload stamps the record with the clock's time; using the cache leaves the stamp alone, so a
  // thread's age keeps growing until it is fetched again.
  EXPECT_EQ(cache_.threads[0].loadTime, c.reloaded ? kNow : c.loadTime);
  EXPECT_TRUE(Logged(VisitLine("D", "USING CACHE\n")));
  EXPECT_EQ(Requests("D"), 0);
}

// At noon a copy from 11:45 is exactly 15 minutes old and is still used; one from 11:44 is 16
// minutes old and is fetched. The interval has to be exceeded, not just reached.
INSTANTIATE_TEST_SUITE_P(
    Ages, ReloadAgeTest,
    testing::Values(AgeCase{"ExactlyAtInterval", At(2006, 3, 5, 11, 45, 0), false},
                    AgeCase{"OneMinutePast", At(2006, 3, 5, 11, 44, 0), true}),
    [](const testing::TestParamInfo<AgeCase>& info) { return std::string(info.param.label); });

// Forced: every visited cached thread is loaded again and replaced in place;
// a thread the index no longer lists stays where it was.
TEST_F(ThreadCacheLoadTest, ForcedReloadReplacesEveryVisitedThreadInPlace) {
  // With both switches off and the copies loaded at kNow, neither age nor settings ask for a
  // reload, so each request for B, C or D comes from the force flag.
  options_.autoReloadNew = false;
  board_.SetIndex({"B", "A", "C", "D"});
  for (const char* key : {"A", "B", "C", "D"}) board_.SetThread(key, kRecentTwice);
  cache_.threads.push_back(Cached("X", kEarlier, kRecent));
  for (const char* key : {"B", "C", "D"}) cache_.threads.push_back(Cached(key, kNow, kRecent));
  // Thirty seconds past the copies' load time, so a record stamped with it must have been loaded
  // by this call.
  const SYSTEMTIME later = At(2006, 3, 5, 12, 0, 30);
  clock_.Set(later);

  ASSERT_TRUE(Load(true));

  EXPECT_FALSE(Logged("USING CACHE"));
  EXPECT_EQ(CachedUrls(), Urls({"X", "B", "C", "D", "A"}));
  EXPECT_EQ(cache_.threads[0].loadTime, kEarlier);
  EXPECT_EQ(cache_.threads[0].posts.size(), 1u);
  // Starts behind X, which was not visited. The rest are the three replaced records and A, which
  // is new and comes last.
  for (size_t i = 1; i < cache_.threads.size(); ++i) {
    const ThreadRecord& thread = cache_.threads[i];
    EXPECT_TRUE(thread.loaded) << i;
    EXPECT_EQ(thread.posts.size(), 2u) << i;
    EXPECT_EQ(thread.posts.back().code, "[[AAAAAAAA-BBBBBB2]]") << i;
    EXPECT_EQ(thread.loadTime, later) << i;
  }
  for (const char* key : {"A", "B", "C", "D"}) EXPECT_EQ(Requests(key), 1) << key;
  EXPECT_EQ(Requests("X"), 0);
}

// served is what the board holds for B, which the walk sees only if it fetches B; stops tells
// whether the walk is expected to end there.
struct TooOldCase {
  const char* label;
  bool forceReload;
  Stamps served;
  bool stops;
};
void PrintTo(const TooOldCase& c, std::ostream* os) {
  *os << c.label;
}

class TooOldCachedTest : public ThreadCacheLoadTest,
                         public testing::WithParamInterface<TooOldCase> {};

// B's cached copy ends at 00:30 on the contest date. The test applies to the
// thread as it stands after its visit.
TEST_P(TooOldCachedTest, CachedThreadEndsWalkByItsLatestPost) {
  const TooOldCase& c = GetParam();
  board_.SetIndex({"B", "C"});
  board_.SetThread("B", c.served);
  board_.SetThread("C", kRecent);
  cache_.threads.push_back(Cached("B", kNow, kLastBeforeWindow));

  ASSERT_TRUE(Load(c.forceReload));

  const std::string visitB = VisitLine("B", c.forceReload ? "DONE\n" : "USING CACHE\n");
  if (c.stops) {
    EXPECT_TRUE(log_.ends_with(visitB + "The rest threads are too old, hence dropped.\n"));
    EXPECT_EQ(Requests("C"), 0);
    EXPECT_EQ(CachedUrls(), Urls({"B"}));
  } else {
    EXPECT_TRUE(log_.ends_with(visitB + VisitLine("C", "DONE\n")));
    EXPECT_EQ(CachedUrls(), Urls({"B", "C"}));
  }
  // The cache counts as loaded whether the walk ended at B or went on to C.
  EXPECT_EQ(cache_.loadTime, kNow);
}

// In the first case the board has a recent page for B, but the fresh copy is used, so its old last
// post ends the walk. In the last case the forced reload brings in that recent page before the age
// is tested, and the walk reaches C.
INSTANTIATE_TEST_SUITE_P(
    Visits, TooOldCachedTest,
    testing::Values(TooOldCase{"NotReloaded", false, kRecent, true},
                    TooOldCase{"ReloadedStillOld", true, kLastBeforeWindow, true},
                    // The page shows no post: the kept copy's latest post stands.
                    TooOldCase{"ReloadedEmptyKeepsTheOldCopy", true, {}, true},
                    TooOldCase{"ReloadedWithNewPosts", true, kRecent, false}),
    [](const testing::TestParamInfo<TooOldCase>& info) { return std::string(info.param.label); });

TEST_F(ThreadCacheLoadTest, TooOldNewThreadIsAddedAndEndsWalk) {
  board_.SetIndex({"A", "B"});
  // The posts are out of date order on purpose: the first is recent, the last is from the day
  // before. The walk ends, so the last post on the page decides, not the newest one.
  board_.SetThread("A", {{"2006/03/05", "10:00:00"}, {"2006/03/04", "23:59:59"}});
  board_.SetThread("B", kRecent);

  ASSERT_TRUE(Load(false));

  EXPECT_TRUE(
      log_.ends_with(VisitLine("A", "DONE\n") + "The rest threads are too old, hence dropped.\n"));
  EXPECT_EQ(CachedUrls(), Urls({"A"}));
  EXPECT_EQ(Requests("B"), 0);
  EXPECT_EQ(cache_.loadTime, kNow);
}

TEST_F(ThreadCacheLoadTest, ThreadsWithoutPostsNeverEndWalk) {
  board_.SetIndex({"A", "C", "B"});
  board_.SetThread("A", {});
  board_.SetThread("B", kRecent);
  // A thread without posts has no last post to judge by, so the walk passes it, whether it was
  // fetched, as A is, or used from the cache, as C is here.
  cache_.threads.push_back(Cached("C", kNow, {}));

  ASSERT_TRUE(Load(false));

  EXPECT_FALSE(Logged("too old"));
  EXPECT_TRUE(log_.ends_with(VisitLine("A", "DONE\n") + VisitLine("C", "USING CACHE\n") +
                             VisitLine("B", "DONE\n")));
  EXPECT_EQ(CachedUrls(), Urls({"C", "A", "B"}));
  // Index 1 is A, placed behind the cached C: a new thread is added even if its page shows no
  // post.
  EXPECT_TRUE(cache_.threads[1].posts.empty());
}

// A's last post is a recent one whose poster wrote a colon and an old time
// into the name: only the stamp the board wrote before "<dd>" decides whether
// the walk ends (the last case, a stamp that is old indeed, shows the test).
TEST_F(ThreadCacheLoadTest, PosterNamesDoNotEndTheWalk) {
  const std::string day = "(\x93\xfa) ";
  // poster goes between the bold tags and stamp follows them. Both can hold text shaped like a
  // date and time, so reading the first match in the line would take the name's old date and end
  // the walk.
  const struct {
    const char* what;
    std::string poster;
    std::string stamp;
    bool stops;
  } cases[] = {
      {"year 2000 in the name",
       "\x81\x46"
       "2000/01/01" +
           day + "00:00:00",
       "2006/03/05" + day + "11:00:00", false},
      {"second before the epoch in the name",
       "x\x81\x46"
       "1970/01/01" +
           day + "08:59:59",
       "2006/03/05" + day + "11:00:00", false},
      {"old stamp", "x", "2006/03/04" + day + "11:00:00", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one fixture: without this reset A would be used from the cache of the
    // previous case, and the counts for B would add up.
    cache_.threads.clear();
    board_.ResetRequests();
    board_.SetIndex({"A", "B"});
    // The second post is spelled out by hand so that the poster's name can be chosen; the first
    // comes from the usual helper.
    board_.SetPage(FakeBoard::ThreadPath("A"),
                   PageOf({FakeBoard::PostLine(1, "2006/03/05", "10:00:00", "EEEE-1"),
                           "<dt>2 \x81\x46<b>" + c.poster + "</b>\x81\x46" + c.stamp +
                               " ID:x<dd> [[EEEE-2]]<br>"}));
    board_.SetThread("B", kRecent);
    ASSERT_TRUE(Load(false));
    EXPECT_EQ(Logged("too old"), c.stops);
    EXPECT_EQ(Requests("B"), c.stops ? 0 : 1);
  }
}

TEST_F(ThreadCacheLoadTest, FailingNewThreadEndsLoadAtOnce) {
  board_.SetIndex({"A", "B", "C", "D"});
  // C is listed but has no page, so its fetch fails. D does have one, so its zero requests show
  // that the load stopped at C.
  for (const char* key : {"A", "B", "D"}) board_.SetThread(key, kRecent);

  EXPECT_FALSE(Load(false));

  EXPECT_TRUE(log_.ends_with(VisitLine("B", "DONE\n") + VisitLine("C", "FAILED\n")));
  // Threads that joined before the failure stay cached, but the cache keeps its earlier load time
  // because the load did not complete.
  EXPECT_EQ(CachedUrls(), Urls({"A", "B"}));
  EXPECT_EQ(Requests("C"), 1);
  EXPECT_EQ(Requests("D"), 0);
  EXPECT_EQ(cache_.loadTime, kEarlier);
}

// What the fetch failure observer hears during one test.
std::vector<FetchFailure> g_failures;
// The observer is a plain function and cannot carry state, so it writes to the global list, which
// the test clears before each load.
void KeepFailure(const FetchFailure& failure) {
  g_failures.push_back(failure);
}

// A page whose posts pass a bound of the reload (board/record_budget.h) is a
// failed fetch, said as such to the failure observer: a new thread fails the
// reload at once, a cached one keeps its copy and the walk goes on.
TEST_F(ThreadCacheLoadTest, PagePastARecordBoundIsAFailedFetch) {
  // One past the bound: the cause expected below gives the limit as 65536.
  const std::string crowded = hostile::PageWriter::Page({1, kMaxNamesPerPost + 1});
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "cached thread" : "new thread");
    cache_.threads.clear();
    board_.ResetRequests();
    board_.SetIndex({"A", "B", "C"});
    for (const char* key : {"A", "C"}) board_.SetThread(key, kRecent);
    board_.SetPage(FakeBoard::ThreadPath("B"), crowded);
    if (cached) cache_.threads.push_back(Cached("B", kEarlier, kRecentTwice));
    g_failures.clear();
    SetFetchFailureObserver(&KeepFailure);
    const bool loaded = Load(true);
    // Taken off right after the load, before the first assertion can leave the test, so that later
    // tests do not report to this list.
    SetFetchFailureObserver(nullptr);

    EXPECT_EQ(loaded, cached);
    const size_t visit = log_.find(board_.ThreadUrl("B") + " ...");
    ASSERT_NE(visit, std::string::npos) << log_;
    // Checks that the first line break after B's address is the one that ends FAILED, six
    // characters past the start of that word. VisitLine does not fit here, since a page this large
    // need not print the zero progress field.
    EXPECT_EQ(log_.find("\n", visit), log_.find("FAILED\n", visit) + 6) << log_;
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(g_failures[0].url, board_.ThreadUrl("B"));
    EXPECT_EQ(g_failures[0].cause, "a post names more than 65536 characters");
    // C comes after B in the index, so a request for it shows that the walk went on past the
    // failure.
    EXPECT_EQ(Requests("C"), cached ? 1 : 0);
    if (cached) {
      EXPECT_EQ(cache_.threads[0].posts.size(), kRecentTwice.size());
      EXPECT_EQ(CachedUrls(), Urls({"B", "A", "C"}));
    } else {
      EXPECT_EQ(CachedUrls(), Urls({"A"}));
    }
  }
}

struct FailedCachedCase {
  const char* label;
  Stamps cached;
  bool stops;
};
void PrintTo(const FailedCachedCase& c, std::ostream* os) {
  *os << c.label;
}

class FailingCachedThreadTest : public ThreadCacheLoadTest,
                                public testing::WithParamInterface<FailedCachedCase> {};

// B cannot be loaded again: its cached copy stays, and that copy decides
// whether the walk goes on.
TEST_P(FailingCachedThreadTest, KeepsCachedCopy) {
  const FailedCachedCase& c = GetParam();
  board_.SetIndex({"B", "C"});
  // B is listed but has no page, so its forced reload fails. Unlike a new thread that fails, this
  // does not fail the load.
  board_.SetThread("C", kRecent);
  cache_.threads.push_back(Cached("B", kEarlier, c.cached));

  ASSERT_TRUE(Load(true));

  const ThreadRecord& b = cache_.threads[0];
  EXPECT_EQ(b.url, board_.ThreadUrl("B"));
  EXPECT_TRUE(b.loaded);
  EXPECT_EQ(b.posts.size(), c.cached.size());
  // The failed fetch does not renew the stamp, so the copy remains due for a reload by its age.
  EXPECT_EQ(b.loadTime, kEarlier);
  EXPECT_TRUE(Logged(VisitLine("B", "FAILED\n")));
  EXPECT_EQ(Requests("C"), c.stops ? 0 : 1);
  EXPECT_EQ(cache_.loadTime, kNow);
}

// Both cases fail the same fetch and differ only in the kept copy: a last post at 11:30 lets the
// walk reach C, one at 00:30 ends it at B.
INSTANTIATE_TEST_SUITE_P(
    CachedCopies, FailingCachedThreadTest,
    testing::Values(FailedCachedCase{"RecentCopyWalkGoesOn", kRecentTwice, false},
                    FailedCachedCase{"OldCopyEndsWalk", kLastBeforeWindow, true}),
    [](const testing::TestParamInfo<FailedCachedCase>& info) {
      return std::string(info.param.label);
    });

struct EmptiedCase {
  const char* label;
  Stamps cached;
  std::string page;  // B's page as served
  size_t posts;      // B's posts after the reload
  bool kept;
};
void PrintTo(const EmptiedCase& c, std::ostream* os) {
  *os << c.label;
}

// A dated post without a code in double brackets, so it yields no vote post although the page is
// not empty.
const std::string kNoVotePost =
    PageOf({"<dt>1 \x81\x46name\x81\x46"
            "2006/03/05(\x93\xfa) "
            "11:00:00 ID:x<dd> no code here<br>"});
const std::string kOnePost = PageOf({FakeBoard::PostLine(1, "2006/03/05", "11:00:00", "EEEE-1")});

class EmptiedThreadTest : public ThreadCacheLoadTest,
                          public testing::WithParamInterface<EmptiedCase> {};

// B is loaded again by force and then visited by the timer's walk: a page with
// no vote post never empties the cached copy, and the kept copy counts as
// fresh, so the next walk uses the cache.
TEST_P(EmptiedThreadTest, ReloadNeverEmptiesACachedThread) {
  const EmptiedCase& c = GetParam();
  board_.SetIndex({"B", "C"});
  board_.SetPage(FakeBoard::ThreadPath("B"), c.page);
  board_.SetThread("C", kRecent);
  cache_.threads.push_back(Cached("B", kEarlier, c.cached));

  ASSERT_TRUE(Load(true));

  const ThreadRecord& b = cache_.threads[0];
  EXPECT_EQ(b.posts.size(), c.posts);
  EXPECT_TRUE(b.loaded);
  // A reload that kept the old posts still renews the stamp, because the page itself was fetched.
  // Without that, B would stay due and be requested again on each timed walk.
  EXPECT_EQ(b.loadTime, kNow);
  EXPECT_TRUE(Logged(VisitLine("B", "DONE\n") + VisitLine("C", "DONE\n")));
  if (c.kept) {
    EXPECT_EQ(b.posts.back().code, "[[CCCCCCCC-DDDDDDD]]");
    // Keeping posts against the page's content is reported on stderr, while the console line still
    // says DONE.
    EXPECT_EQ(errors_, "Kept the " + std::to_string(c.posts) + " cached vote posts of " +
                           board_.ThreadUrl("B") + ": its page now shows none.\n");
  } else {
    EXPECT_EQ(errors_, "");
  }

  // Not forced this time: B's age is zero, so the count of requests stays at the one made by the
  // first load.
  ASSERT_TRUE(Load(false));
  EXPECT_TRUE(Logged(VisitLine("B", "USING CACHE\n")));
  EXPECT_EQ(Requests("B"), 1);
}

// Going from two posts to one is accepted as a normal change; going to none is refused, and noted
// only if the copy had posts to keep.
INSTANTIATE_TEST_SUITE_P(
    Pages, EmptiedThreadTest,
    testing::Values(EmptiedCase{"EmptyPageKeepsPosts", kRecentTwice, PageOf({}), 2, true},
                    EmptiedCase{"NoVotePostKeepsPosts", kRecentTwice, kNoVotePost, 2, true},
                    EmptiedCase{"FewerPostsAreTaken", kRecentTwice, kOnePost, 1, false},
                    EmptiedCase{"EmptyCopyTakesEmptyPage", {}, PageOf({}), 0, false}),
    [](const testing::TestParamInfo<EmptiedCase>& info) { return std::string(info.param.label); });

// ---- Conditional reloads ----

// Forced loads against a board that names its versions, with the index kept
// between loads as a session keeps it; the clock moves on between loads.
class ConditionalReloadTest : public ThreadCacheLoadTest {
 protected:
  ConditionalReloadTest() {
    board_.SendValidators(true);
    board_.SetIndex({"A", "B"});
    board_.SetThread("A", kRecentTwice);
    board_.SetThread("B", kRecent);
  }
  // Like Load, but forced and with index_ passed in, so the index's validators and addresses from
  // one call are available to the next. Being forced, it asks the board about each visited thread
  // whatever its age.
  bool LoadKeepingIndex(const SYSTEMTIME& now) {
    clock_.Set(now);
    StderrCapture errors;
    StdoutCapture capture;
    const bool ok = cache_.Load(board_.env(), options_, true, &index_);
    log_ = CollapseCounters(capture.Finish());
    errors_ = errors.Finish();
    return ok;
  }
  int NotModified(const std::string& key) const {
    return board_.NotModified(FakeBoard::ThreadPath(key));
  }

  KeptThreadIndex index_;
};

const SYSTEMTIME kLater = At(2006, 3, 5, 12, 30, 0);

TEST_F(ConditionalReloadTest, UnchangedPagesKeepTheirPostsAndTheLogOfAFullFetch) {
  ASSERT_TRUE(LoadKeepingIndex(kNow));
  const std::string fullLog = log_;
  // A full copy, because the next load updates cache_ in place and the posts are compared against
  // the first load's.
  const ThreadCache full = cache_;
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::kIndexPath), 0);
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::ThreadPath("A")), 0)
      << "a new thread holds nothing";

  ASSERT_TRUE(LoadKeepingIndex(kLater));
  // An answer of not modified must look the same on the console as a full fetch, down to the count
  // of threads found, which then comes from the kept index.
  EXPECT_EQ(log_, fullLog);
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(board_.NotModified(FakeBoard::kIndexPath), 1);
  EXPECT_EQ(NotModified("A"), 1);
  EXPECT_EQ(NotModified("B"), 1);
  ASSERT_EQ(CachedUrls(), Urls({"A", "B"}));
  for (size_t i = 0; i < full.threads.size(); ++i) {
    const ThreadRecord& thread = cache_.threads[i];
    ASSERT_EQ(thread.posts.size(), full.threads[i].posts.size());
    for (size_t p = 0; p < thread.posts.size(); ++p) {
      EXPECT_EQ(thread.posts[p].code, full.threads[i].posts[p].code);
      EXPECT_EQ(thread.posts[p].names, full.threads[i].posts[p].names);
      EXPECT_EQ(thread.posts[p].postTime, full.threads[i].posts[p].postTime);
    }
    EXPECT_EQ(thread.loadTime, kLater) << "a page not modified counts as loaded now";
    EXPECT_EQ(thread.validators.etag, full.threads[i].validators.etag);
  }
  EXPECT_EQ(cache_.loadTime, kLater);
}

TEST_F(ConditionalReloadTest, ChangedPagesComeInFull) {
  ASSERT_TRUE(LoadKeepingIndex(kNow));
  // A gains a post and the index gains C in front, while B stays as it was. The load has to mix
  // full answers and one not modified in a single walk.
  board_.SetThread(
      "A", {{"2006/03/05", "11:00:00"}, {"2006/03/05", "11:30:00"}, {"2006/03/05", "11:45:00"}});
  board_.SetIndex({"C", "A", "B"});
  board_.SetThread("C", kRecent);

  ASSERT_TRUE(LoadKeepingIndex(kLater));
  EXPECT_EQ(board_.NotModified(FakeBoard::kIndexPath), 0);
  EXPECT_TRUE(Logged("Found 3 Velmora 06 related threads."));
  // The kept index takes the new listing order; the cache keeps its own, with C appended.
  EXPECT_EQ(index_.addresses, Urls({"C", "A", "B"}));
  EXPECT_EQ(NotModified("A"), 0);
  EXPECT_EQ(NotModified("B"), 1);
  ASSERT_EQ(CachedUrls(), Urls({"A", "B", "C"}));
  EXPECT_EQ(cache_.threads[0].posts.size(), 3u);
  EXPECT_EQ(cache_.threads[0].loadTime, kLater);
}

// The validators name the page that the thread's posts came from: they stay
// with posts that a page without votes leaves in place, and go when the
// board names no version, so that the next load asks for the page in full.
TEST_F(ConditionalReloadTest, ValidatorsGoWithThePostsTheyName) {
  ASSERT_TRUE(LoadKeepingIndex(kNow));
  // Copied before the next loads, which may replace the record's validators.
  const PageValidators ofTwoPosts = cache_.threads[0].validators;
  ASSERT_FALSE(ofTwoPosts.empty());

  board_.SetPage(FakeBoard::ThreadPath("A"), PageOf({}));
  ASSERT_TRUE(LoadKeepingIndex(kLater));
  EXPECT_EQ(cache_.threads[0].posts.size(), 2u);
  EXPECT_EQ(cache_.threads[0].validators.etag, ofTwoPosts.etag);
  EXPECT_NE(errors_.find("Kept the 2 cached vote posts"), std::string::npos);

  board_.SetThread("A", kRecent);
  board_.SendValidators(false);
  ASSERT_TRUE(LoadKeepingIndex(kLater));
  EXPECT_EQ(cache_.threads[0].posts.size(), 1u);
  EXPECT_TRUE(cache_.threads[0].validators.empty());
  EXPECT_TRUE(index_.validators.empty());
  // Without validators the board cannot be asked whether the index changed, so no list is kept for
  // reuse.
  EXPECT_TRUE(index_.addresses.empty());

  // Clears the counts of the earlier loads, so the figures below belong to the last load alone.
  board_.ResetRequests();
  ASSERT_TRUE(LoadKeepingIndex(kLater));
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::kIndexPath), 0);
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::ThreadPath("A")), 0);
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::ThreadPath("B")), 0);
  EXPECT_EQ(Requests("A"), 1);
}

TEST_F(ConditionalReloadTest, IndexOfAnotherAddressIsNotAskedAfter) {
  ASSERT_TRUE(LoadKeepingIndex(kNow));
  // Simulates a switch of boards between loads. Validators are meaningful only for the address
  // they came from, so the index is asked for in full, and the kept entry then takes the current
  // address.
  index_.url = "http://elsewhere.invalid/vote/subback.html";
  ASSERT_TRUE(LoadKeepingIndex(kLater));
  EXPECT_EQ(board_.ConditionalRequests(FakeBoard::kIndexPath), 0);
  EXPECT_EQ(index_.url, board_.Url(FakeBoard::kIndexPath));
}

// position counts cached threads from 0: positions 0 and 1 follow the new-thread switch and
// interval, position 2 and later the old-thread ones.
struct PolicyCase {
  const char* label;
  int32_t position;
  bool autoReloadNew;
  bool autoReloadOld;
  SYSTEMTIME loadTime;
  SYSTEMTIME now;
  bool reload;
};
void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << c.label;
}

class NeedsReloadTest : public testing::TestWithParam<PolicyCase> {
 protected:
  // Fixes the zone so that the ages do not depend on the machine the test runs on.
  ScopedTimeZone timeZone_{"UTC0"};
};

TEST_P(NeedsReloadTest, ComparesAgeWithIntervalOfPosition) {
  const PolicyCase& c = GetParam();
  CounterOptions options;
  options.autoReloadNew = c.autoReloadNew;
  options.autoReloadOld = c.autoReloadOld;
  options.newThreadInterval = 15;
  options.oldThreadInterval = 30;
  EXPECT_EQ(options.NeedsReload(c.loadTime, c.position, c.now), c.reload);
}

// From this time the new-thread interval is reached at 12:00:00 and the old-thread one at
// 12:15:00; a reload is due from one second later.
const SYSTEMTIME kLoaded = At(2006, 3, 5, 11, 45, 0);

// Pos2UsesOldInterval is 15 minutes and 1 second old, past the new interval but not the old one,
// so it is not reloaded. AcrossMidnight has the same age over a change of date, so the whole date
// has to enter the difference. LoadedInFuture has an age of minus one hour, which must count as
// less than the interval and not wrap to a large value.
INSTANTIATE_TEST_SUITE_P(
    Policy, NeedsReloadTest,
    testing::Values(
        PolicyCase{"Pos0ExactlyAtNewInterval", 0, true, true, kLoaded, At(2006, 3, 5, 12, 0, 0),
                   false},
        PolicyCase{"Pos0OneSecondPast", 0, true, false, kLoaded, At(2006, 3, 5, 12, 0, 1), true},
        PolicyCase{"Pos1OneSecondPast", 1, true, false, kLoaded, At(2006, 3, 5, 12, 0, 1), true},
        PolicyCase{"Pos1NewSwitchOff", 1, false, true, At(2006, 1, 1), At(2006, 3, 5), false},
        PolicyCase{"Pos2UsesOldInterval", 2, true, true, kLoaded, At(2006, 3, 5, 12, 0, 1), false},
        PolicyCase{"Pos2ExactlyAtOldInterval", 2, false, true, kLoaded, At(2006, 3, 5, 12, 15, 0),
                   false},
        PolicyCase{"Pos2OneSecondPast", 2, false, true, kLoaded, At(2006, 3, 5, 12, 15, 1), true},
        PolicyCase{"Pos5OldSwitchOff", 5, true, false, At(2006, 1, 1), At(2006, 3, 5), false},
        PolicyCase{"Pos5OneSecondPast", 5, false, true, kLoaded, At(2006, 3, 5, 12, 15, 1), true},
        PolicyCase{"AcrossMidnight", 0, true, false, At(2006, 3, 4, 23, 50, 0),
                   At(2006, 3, 5, 0, 5, 1), true},
        PolicyCase{"LoadedInFuture", 0, true, true, At(2006, 3, 5, 13, 0, 0),
                   At(2006, 3, 5, 12, 0, 0), false}),
    [](const testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.label); });

}  // namespace
