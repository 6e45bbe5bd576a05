/*
 * Exercises the vote count on small hand-built thread caches and on generated contest days, and
 * compares the counters, the votes per name and the tally time with known values. Helpers build
 * posts into threads, threads into a cache, and options with or without a day's name list; Tally
 * then fills a result from cache, options and a fixed clock. The order in which threads are taken
 * is not read directly: CountOrder plants shared codes so that votes reveal it, and ExchangeOrder
 * gives the order to expect. PlantedDay goes the other way, choosing an outcome for each post
 * first and adding up the expected result as it builds the cache. The local time zone has to be
 * set before a cache is parsed or counted.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "tests/support/contest_options.h"
#include "tests/support/fixed_clock.h"

namespace {

// A time on the contest date 2006-03-05.
SYSTEMTIME OnDay(int hour, int minute = 0, int second = 0) {
  return At(2006, 3, 5, hour, minute, second);
}

// Has the form of the clock argument that Tally takes. The time lies after the voting window, and
// tallyTime must equal it exactly, so a count that read the real clock would fail.
SYSTEMTIME FixedNow() {
  return At(2006, 3, 5, 23, 45, 6);
}

// A character name with its markers.
std::string N(const std::string& text) {
  return "<<" + text + "\x81\x97x>>";
}

// With loaded false the posts are still stored, which lets a test show that the count passes over
// them because of the flag and not because the thread is empty.
ThreadRecord Thread(std::vector<PostRecord> posts, bool loaded = true) {
  ThreadRecord thread;
  thread.loaded = loaded;
  thread.posts = std::move(posts);
  return thread;
}

// Sets no name list, so the limit applies to the vote's total number of names unless the result
// goes through WithDayList.
CounterOptions ContestOptions(int32_t limit) {
  CounterOptions options = ContestOn(2006, 3, 5);
  options.maxNamesPerVote = limit;
  return options;
}

// Dates the list by the options' own month and day, so that it applies on the contest day. The
// options are taken and returned by value, and callers can then spoil a single field of their copy
// to make the list stop applying.
CounterOptions WithDayList(CounterOptions options, std::vector<NameGroup> groups) {
  options.nameListLoaded = true;
  options.nameListMonth = options.month;
  options.nameListDay = options.day;
  options.groups = std::move(groups);
  return options;
}

// Adds the four outcomes a counted post can have. They exclude each other, so the sum has to equal
// totalVotes.
int32_t CounterSum(const TallyResult& r) {
  return r.invalidTimeVotes + r.tooManyNamesVotes + r.repeatedCodeVotes + r.validVotes;
}

// Uses EXPECT and not ASSERT, so a wrong count shows all its counters at once. A failure is
// reported at the lines below; callers that loop over cases add a SCOPED_TRACE to tell which case
// it was.
void ExpectCounters(const TallyResult& r, int32_t total, int32_t invalidTime, int32_t tooMany,
                    int32_t repeated, int32_t valid) {
  EXPECT_EQ(r.totalVotes, total);
  EXPECT_EQ(r.invalidTimeVotes, invalidTime);
  EXPECT_EQ(r.tooManyNamesVotes, tooMany);
  EXPECT_EQ(r.repeatedCodeVotes, repeated);
  EXPECT_EQ(r.validVotes, valid);
}

// Every count runs in UTC with a fixed clock (FixedNow), so keys and tallyTime
// are known.
class TallyTest : public testing::Test {
 protected:
  // Starts from a fresh result on each call; the tests that check the clearing of old contents
  // call Tally themselves with a result filled beforehand.
  static TallyResult Tallied(const ThreadCache& cache, const CounterOptions& options) {
    TallyResult result;
    cache.Tally(result, options, FixedNow);
    return result;
  }

 private:
  // GoogleTest builds a new fixture for every test, so the zone is in place before the test body
  // makes or counts any post.
  ScopedTimeZone timeZone_{"UTC0"};
};

// The window opens at 01:00:00 and closes with the minute 23:00, not with its first second:
// 23:00:59 is still inside and 23:01:00 is the first second after it. The cases on other dates are
// all at noon and differ from the contest date in one part, so the date alone has to rule them
// out, including the same day and month of another year.
TEST_F(TallyTest, VotingWindowRunsFromOneToTwentyThreeHundredFiftyNine) {
  const CounterOptions options = ContestOptions(1);
  using enum TimeFault;
  const struct {
    SYSTEMTIME time;
    TimeFault fault;
  } cases[] = {
      {OnDay(1, 0, 0), kNone},         {OnDay(12, 34, 56), kNone},
      {OnDay(23, 0, 0), kNone},        {OnDay(23, 0, 59), kNone},
      {OnDay(0, 0, 0), kBeforeWindow}, {OnDay(0, 59, 59), kBeforeWindow},
      {OnDay(23, 1, 0), kAfterWindow}, {OnDay(23, 59, 59), kAfterWindow},
      {At(2006, 3, 6, 12), kOtherDay}, {At(2006, 3, 4, 12), kOtherDay},
      {At(2006, 4, 5, 12), kOtherDay}, {At(2005, 3, 5, 12), kOtherDay},
      {At(2007, 3, 5, 12), kOtherDay},
  };
  for (const auto& c : cases) {
    // The two functions must agree: a time is in the window exactly when it has no fault.
    EXPECT_EQ(options.VotingWindowFault(c.time), c.fault);
    EXPECT_EQ(options.IsInVotingWindow(c.time), c.fault == kNone)
        << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour << ":"
        << c.time.wMinute << ":" << c.time.wSecond;
  }
}

// One row of the name rule: options, the names of a single vote, and the verdict. A row that is
// not within the limit and leaves overGroup out expects kOverTotal, the answer when the plain
// limit on the total was passed.
struct NameCountCase {
  const char* what;
  CounterOptions options;
  std::vector<std::string> names;
  bool within;
  int32_t overGroup = kOverTotal;  // the group the verdict names when not within
};

// Without an applying list the number of names is compared with the limit; with one, the number of
// names in each group is. A count is over when it is greater than the limit, so at -1 even a vote
// without names fails, and group 0 is the one reported. A loaded list without groups has nothing
// to compare and lets any vote through. Groups are numbered from 0 in list order.
std::vector<NameCountCase> NameCountCases() {
  const std::vector<NameGroup> g1g2 = {{{N("a"), N("b"), N("c")}, "G1"}, {{N("d"), N("e")}, "G2"}};
  // This and the next three options each spoil one condition for the list to apply: its day, its
  // month, the switch, and the loaded flag. The rows that use them vote for a and d, one name per
  // group, which the list would allow at limit 1. The expected refusal therefore proves that the
  // plain limit took over, with 2 names against 1.
  CounterOptions otherDay = WithDayList(ContestOptions(1), g1g2);
  otherDay.nameListDay = 6;
  CounterOptions otherMonth = WithDayList(ContestOptions(1), g1g2);
  otherMonth.nameListMonth = 4;
  CounterOptions switchedOff = WithDayList(ContestOptions(1), g1g2);
  switchedOff.useNameList = false;
  CounterOptions notLoaded = WithDayList(ContestOptions(1), g1g2);
  notLoaded.nameListLoaded = false;
  // In the row with a name in two groups, a adds to G1 and G2 and c adds to G2, so G1 holds 1 and
  // G2 holds 2, and the group found over is index 1. In the row with a name listed twice, a single
  // a adds 1 and not 2, which stays within the limit.
  return {
      {"plain limit, as many names as allowed", ContestOptions(2), {N("a"), N("d")}, true},
      {"plain limit, one name too many", ContestOptions(2), {N("a"), N("b"), N("d")}, false},
      {"plain limit 0, no names", ContestOptions(0), {}, true},
      {"plain limit 0, one name", ContestOptions(0), {N("x")}, false},
      {"negative plain limit, no names", ContestOptions(-1), {}, false},
      {"day's list, one name per group",
       WithDayList(ContestOptions(1), g1g2),
       {N("a"), N("d")},
       true},
      {"day's list, two names of one group",
       WithDayList(ContestOptions(1), g1g2),
       {N("a"), N("b")},
       false,
       0},
      {"day's list, names in no group",
       WithDayList(ContestOptions(1), g1g2),
       {N("x"), N("y"), N("z")},
       true},
      {"day's list, limit 2 reached in one group",
       WithDayList(ContestOptions(2), g1g2),
       {N("a"), N("b"), N("d")},
       true},
      {"day's list, limit 2 passed in one group",
       WithDayList(ContestOptions(2), g1g2),
       {N("a"), N("b"), N("c")},
       false,
       0},
      {"day's list, a name listed twice adds once",
       WithDayList(ContestOptions(1), {{{N("a"), N("a"), N("b")}, "G"}}),
       {N("a"), N("x")},
       true},
      {"day's list, a name in two groups adds to both",
       WithDayList(ContestOptions(1), {{{N("a"), N("b")}, "G1"}, {{N("a"), N("c")}, "G2"}}),
       {N("a"), N("c")},
       false,
       1},
      {"day's list, limit 0, unlisted name", WithDayList(ContestOptions(0), g1g2), {N("x")}, true},
      {"day's list, limit 0, listed name",
       WithDayList(ContestOptions(0), g1g2),
       {N("e")},
       false,
       1},
      {"day's list, negative limit, no names", WithDayList(ContestOptions(-1), g1g2), {}, false, 0},
      {"loaded list without groups, limit 0",
       WithDayList(ContestOptions(0), {}),
       {N("a"), N("b"), N("c")},
       true},
      {"loaded list without groups, negative limit",
       WithDayList(ContestOptions(-1), {}),
       {N("a")},
       true},
      {"list of another day", otherDay, {N("a"), N("d")}, false},
      {"list of another month", otherMonth, {N("a"), N("d")}, false},
      {"name list switched off", switchedOff, {N("a"), N("d")}, false},
      {"list not loaded", notLoaded, {N("a"), N("d")}, false},
  };
}

TEST_F(TallyTest, NameCountRule) {
  for (const NameCountCase& c : NameCountCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.options.CheckNameCount(c.names), c.within);

    // The count applies the same rule to a vote in the window with a fresh
    // code, and its verdict names the group that the rule found over.
    ThreadCache cache;
    // The vote stands alone at noon with an unused code, so neither the time nor a repeat can
    // decide its outcome and the name rule is all that is left.
    cache.threads.push_back(Thread({{"[[code-1]]", c.names, OnDay(12)}}));
    TallyResult result;
    VoteAudit audit;
    cache.Tally(result, c.options, FixedNow, &audit);
    ExpectCounters(result, 1, 0, c.within ? 0 : 1, 0, c.within ? 1 : 0);
    // The names within a row are distinct, so a valid vote gives one map entry per name; a refused
    // vote must give none.
    EXPECT_EQ(result.votesByName.size(), c.within ? c.names.size() : 0u);
    ASSERT_EQ(audit.Posts().size(), 1u);
    EXPECT_EQ(audit.Posts()[0].verdict,
              c.within ? VoteVerdict::kValid : VoteVerdict::kTooManyNames);
    // A valid vote also reports kOverTotal, so overGroup means something only together with the
    // verdict kTooManyNames.
    EXPECT_EQ(audit.Posts()[0].overGroup, c.within ? kOverTotal : c.overGroup);
  }
}

// At limit 1, v1 brings G1 and G2 to 1 each. Had those counts stayed, v2 with the same names would
// reach 2 and be refused. v3 has two names of G1 and is the one refusal; v4 after it must pass, so
// a refused vote may not leave its counts behind either. Name a then has the votes of v1, v2 and
// v4, which makes 3.
TEST_F(TallyTest, GroupCountsStartAfreshForEveryVote) {
  const CounterOptions options =
      WithDayList(ContestOptions(1), {{{N("a"), N("b"), N("c")}, "G1"}, {{N("d"), N("e")}, "G2"}});
  ThreadCache cache;
  cache.threads.push_back(Thread({
      {"[[v1]]", {N("a"), N("d")}, OnDay(10)},
      {"[[v2]]", {N("a"), N("d")}, OnDay(10)},
      {"[[v3]]", {N("b"), N("a")}, OnDay(10)},
      {"[[v4]]", {N("d"), N("a")}, OnDay(10)},
      {"[[v5]]", {N("e"), N("b"), N("x")}, OnDay(10)},
  }));
  const TallyResult result = Tallied(cache, options);
  ExpectCounters(result, 5, 0, 1, 0, 4);
  EXPECT_EQ(result.votesByName,
            (std::map<std::string, int32_t>{
                {N("a"), 3}, {N("b"), 1}, {N("d"), 3}, {N("e"), 1}, {N("x"), 1}}));
}

// The result is filled with old values first, because Tally must replace what it is given and not
// add to it, even when there is nothing to count. The second cache holds threads without posts,
// which have no last post to order or judge them by.
TEST_F(TallyTest, EmptyCacheGivesZeroCountersAndTheTallyTime) {
  ThreadCache noThreads;
  ThreadCache noPosts;
  noPosts.threads.push_back(Thread({}));
  noPosts.threads.push_back(Thread({}, false));
  for (const ThreadCache* cache : {&noThreads, &noPosts}) {
    TallyResult result;
    result.totalVotes = 3;
    result.validVotes = 3;
    result.votesByName[N("stale")] = 3;
    cache->Tally(result, ContestOptions(1), FixedNow);
    ExpectCounters(result, 0, 0, 0, 0, 0);
    EXPECT_TRUE(result.votesByName.empty());
    EXPECT_EQ(result.tallyTime, FixedNow());
  }
}

// A code counts as seen from its first post on, whatever became of that post: the one that came
// too early and the one with too many names both use theirs up. Codes are compared as raw bytes,
// so another case or one added space makes a new code. The 8 posts split into 1 too early, 1 with
// too many names, 3 repeated and 3 valid.
TEST_F(TallyTest, RepeatedCodeInOneThreadCountsOnlyTheFirstPost) {
  ThreadCache cache;
  cache.threads.push_back(Thread({
      {"[[AAAAAAAA-AAAAAAA]]", {N("a")}, OnDay(0, 30)},               // too early
      {"[[AAAAAAAA-AAAAAAA]]", {N("a")}, OnDay(10)},                  // repeated
      {"[[BBBBBBBB-BBBBBBB]]", {N("a"), N("b"), N("c")}, OnDay(10)},  // too many names
      {"[[BBBBBBBB-BBBBBBB]]", {N("a")}, OnDay(10)},                  // repeated
      {"[[CCCCCCCC-CCCCCCC]]", {N("b")}, OnDay(10)},                  // valid
      {"[[CCCCCCCC-CCCCCCC]]", {N("b")}, OnDay(11)},                  // repeated
      {"[[cccccccc-ccccccc]]", {N("d")}, OnDay(11)},                  // case is not folded
      {"[[CCCCCCCC-CCCCCCC ]]", {N("e")}, OnDay(12)},                 // nor spacing
  }));
  const TallyResult result = Tallied(cache, ContestOptions(2));
  ExpectCounters(result, 8, 1, 1, 3, 3);
  EXPECT_EQ(result.votesByName,
            (std::map<std::string, int32_t>{{N("b"), 1}, {N("d"), 1}, {N("e"), 1}}));
}

// The second thread is taken first because its last post is at 11:00 against 12:00, so its post of
// the shared code wins although the other one was written earlier, at 9:00. Posts without names
// are valid votes that add to no name, hence 4 valid votes and a single entry in the map.
TEST_F(TallyTest, RepeatedCodeAcrossThreadsCountsInTheThreadWithTheEarlierLastPost) {
  ThreadCache cache;
  cache.threads.push_back(Thread({
      {"[[shared]]", {N("late")}, OnDay(9)},
      {"[[late-last]]", {}, OnDay(12)},
  }));
  cache.threads.push_back(Thread({
      {"[[early-first]]", {}, OnDay(9)},
      {"[[shared]]", {N("early")}, OnDay(10)},
      {"[[early-last]]", {}, OnDay(11)},
  }));
  const TallyResult result = Tallied(cache, ContestOptions(1));
  ExpectCounters(result, 5, 0, 0, 1, 4);
  EXPECT_EQ(result.votesByName, (std::map<std::string, int32_t>{{N("early"), 1}}));
}

// Texts of every size from 0 to maxSize bytes, and for each its variants that
// differ from it in exactly one byte (a lead byte of a double-byte character).
std::vector<std::string> OneByteApart(size_t maxSize) {
  std::vector<std::string> texts;
  // Size s gives 1 + s texts, so the whole list has (maxSize + 1) * (maxSize + 2) / 2 of them. For
  // maxSize 2 these are the empty text, two of one byte and three of two bytes, 6 in all.
  for (size_t size = 0; size <= maxSize; ++size) {
    std::string base;
    for (size_t i = 0; i < size; ++i) base += static_cast<char>('a' + i % 26);
    texts.push_back(base);
    for (size_t at = 0; at < size; ++at) {
      std::string variant = base;
      // The base holds nothing but the letters a to z, so this byte always changes the text and no
      // two texts in the list are equal.
      variant[at] = '\x81';
      texts.push_back(variant);
    }
  }
  return texts;
}

// Each code is posted twice in one thread. All n posts of the first pass must be valid, which
// fails if two different codes are taken for the same one; all n of the second must be repeated,
// which fails if a code is not found again. The empty code is among them and follows the same
// rule.
TEST_F(TallyTest, CodesAreTheSameOnlyWhenAllTheirBytesAre) {
  // Codes of every length a post can hold.
  const std::vector<std::string> codes = OneByteApart(kMaxCodeBytes);
  std::vector<PostRecord> posts;
  for (const std::string& code : codes) posts.push_back({code, {}, OnDay(10)});
  for (const std::string& code : codes) posts.push_back({code, {}, OnDay(11)});
  ThreadCache cache;
  cache.threads.push_back(Thread(std::move(posts)));
  const int32_t n = static_cast<int32_t>(codes.size());
  ExpectCounters(Tallied(cache, ContestOptions(1)), 2 * n, 0, 0, n, n);
}

TEST_F(TallyTest, NamesAreTheSameOnlyWhenAllTheirBytesAre) {
  // Enough distinct names to make the count's own tables grow several times.
  const std::vector<std::string> names = OneByteApart(70);
  std::vector<PostRecord> posts;
  std::map<std::string, int32_t> expected;
  for (size_t i = 0; i < names.size(); ++i) {
    // OneByteApart(70) gives 71 * 72 / 2 = 2556 names. Since 7 has no common factor with 2556, the
    // second name of the vote runs through the whole list once as i does, and each name ends with
    // two votes, from two different posts.
    const std::vector<std::string> vote = {names[i], names[(i * 7 + 3) % names.size()]};
    if (vote[0] == vote[1]) continue;
    posts.push_back({"[[v" + std::to_string(i) + "]]", vote, OnDay(10)});
    for (const std::string& name : vote) ++expected[name];
  }
  ThreadCache cache;
  cache.threads.push_back(Thread(std::move(posts)));
  // The limit is 2 because each vote has two names; with no vote refused, the map has to match the
  // expected one completely.
  const TallyResult result = Tallied(cache, ContestOptions(2));
  EXPECT_EQ(result.validVotes, result.totalVotes);
  EXPECT_EQ(result.votesByName, expected);
}

// In v2 the two listed names of G1 are over the limit of 1. v3 differs from a listed name in one
// late byte and must count as unlisted, which leaves G1 at 1 and the vote valid. In v4 the two
// names would spell a listed one if joined, but each is looked up by itself.
TEST_F(TallyTest, ListedNamesOfAnyLengthAreMatchedExactly) {
  const std::string shortest = "<<>>";
  const std::string longName = N("a-name-of-forty-bytes-or-more-xxxxxxxx");
  std::string nearlyLong = longName;
  nearlyLong[nearlyLong.size() - 3] = 'y';  // differs past the first 32 bytes
  std::string otherLong = longName;
  otherLong[1] = 'z';
  const CounterOptions options =
      WithDayList(ContestOptions(1), {{{shortest, longName}, "G1"}, {{otherLong}, "G2"}});
  ThreadCache cache;
  cache.threads.push_back(Thread({
      {"[[v1]]", {longName, otherLong}, OnDay(10)},   // one per group
      {"[[v2]]", {longName, shortest}, OnDay(10)},    // two of G1
      {"[[v3]]", {nearlyLong, shortest}, OnDay(10)},  // nearlyLong is listed nowhere
      {"[[v4]]", {"<<", ">>"}, OnDay(10)},            // neither is "<<>>"
  }));
  const TallyResult result = Tallied(cache, options);
  ExpectCounters(result, 4, 0, 1, 0, 3);
  EXPECT_EQ(
      result.votesByName,
      (std::map<std::string, int32_t>{
          {longName, 1}, {otherLong, 1}, {nearlyLong, 1}, {shortest, 1}, {"<<", 1}, {">>", 1}}));
}

// The 300 unlisted names come first, so the listed ones must still be tied to their groups once
// the count knows many other names. The vote ab is refused with two names of G1; ac passes with
// one name of each group and gives free7 its second vote. The map holds the 300 free names, a and
// c, and b is absent, not present with 0.
TEST_F(TallyTest, GroupsStillApplyAfterManyNamesOutsideTheList) {
  const CounterOptions options =
      WithDayList(ContestOptions(1), {{{N("a"), N("b")}, "G1"}, {{N("c")}, "G2"}});
  std::vector<PostRecord> posts;
  for (int i = 0; i < 300; ++i) {
    posts.push_back(
        {"[[free" + std::to_string(i) + "]]", {N("free" + std::to_string(i))}, OnDay(10)});
  }
  posts.push_back({"[[ab]]", {N("a"), N("b")}, OnDay(11)});
  posts.push_back({"[[ac]]", {N("a"), N("c"), N("free7")}, OnDay(11)});
  ThreadCache cache;
  cache.threads.push_back(Thread(std::move(posts)));
  const TallyResult result = Tallied(cache, options);
  ExpectCounters(result, 302, 0, 1, 0, 301);
  EXPECT_EQ(result.votesByName.size(), 302u);
  EXPECT_EQ(result.votesByName.at(N("a")), 1);
  EXPECT_EQ(result.votesByName.at(N("c")), 1);
  EXPECT_EQ(result.votesByName.at(N("free7")), 2);
  EXPECT_EQ(result.votesByName.count(N("b")), 0u);
}

// Builds threads whose last posts lie the given seconds after 12:00:00, in
// cache order, with one shared code for every pair of threads; each thread's
// post of a pair votes for that thread. The thread taken first wins each pair,
// so its number of votes tells its position in the count.
std::vector<int> CountOrder(const std::vector<int>& lastPostSeconds) {
  // The keys go into the seconds field of a time, so they must lie between 0 and 59.
  const int n = static_cast<int>(lastPostSeconds.size());
  ThreadCache cache;
  for (int t = 0; t < n; ++t) {
    std::vector<PostRecord> posts;
    for (int other = 0; other < n; ++other) {
      if (other == t) continue;
      // The smaller index goes first, so both threads of a pair spell the same code and whichever
      // is counted later has its post repeated.
      const std::string pair =
          std::to_string(std::min(t, other)) + "-" + std::to_string(std::max(t, other));
      posts.push_back({"[[pair " + pair + "]]", {N(std::to_string(t))}, OnDay(11)});
    }
    // The last post has a code of its own and no names: it sets the thread's place in the order
    // without adding to the votes that are read back.
    posts.push_back({"[[last " + std::to_string(t) + "]]", {}, OnDay(12, 0, lastPostSeconds[t])});
    cache.threads.push_back(Thread(std::move(posts)));
  }
  TallyResult result;
  cache.Tally(result, ContestOptions(1), FixedNow);
  // A position that no thread fills stays at -1, so the comparison fails if two threads come out
  // with the same number of wins.
  std::vector<int> order(n, -1);
  for (int t = 0; t < n; ++t) {
    const auto found = result.votesByName.find(N(std::to_string(t)));
    const int wins = found == result.votesByName.end() ? 0 : found->second;
    // The thread taken first wins all its n - 1 pairs and the last wins none. For keys 2, 2, 1 the
    // wins of threads 0, 1 and 2 are 0, 1 and 2, which gives the order 2, 1, 0.
    order[n - 1 - wins] = t;
  }
  return order;
}

// Equal keys do not always keep their cache order, so a stable sort would fail here. With keys 2,
// 2, 1 thread 2 changes places with thread 0, which then lies behind thread 1 although their keys
// are equal: 2, 1, 0, where a stable sort gives 2, 0, 1. Without an exchange, as with 1, 1, 1, the
// cache order remains.
TEST_F(TallyTest, ThreadsAreTakenInTheExchangeOrderOfTheirLastPosts) {
  const struct {
    std::vector<int> keys;
    std::vector<int> order;
  } cases[] = {
      {{2, 2, 1}, {2, 1, 0}}, {{3, 1, 3, 1}, {1, 3, 2, 0}}, {{2, 2, 2, 1, 1}, {3, 4, 2, 0, 1}},
      {{1, 1, 1}, {0, 1, 2}}, {{3, 2, 1}, {2, 1, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CountOrder(c.keys), c.order) << "keys " << testing::PrintToString(c.keys);
  }
}

// A thread is passed over when it is not loaded, has no posts, or has a last post from before the
// window. Its posts are missing even from totalVotes, which is 3 here, and its codes stay unused:
// the last thread posts one, two and three again and all are valid.
TEST_F(TallyTest, SkippedThreadsCountNothingAndLeaveTheirCodesUnseen) {
  ThreadCache cache;
  cache.threads.push_back(Thread({{"[[one]]", {N("x")}, OnDay(10)}}, false));
  cache.threads.push_back(Thread({}));
  cache.threads.push_back(Thread({
      {"[[two]]", {N("x")}, OnDay(0, 10)},
      {"[[early-last]]", {N("x")}, OnDay(0, 59, 59)},
  }));
  cache.threads.push_back(Thread({{"[[three]]", {N("x")}, At(1899, 3, 5, 12)}}));
  cache.threads.push_back(Thread({
      {"[[one]]", {N("a")}, OnDay(12)},
      {"[[two]]", {N("b")}, OnDay(13)},
      {"[[three]]", {N("c")}, OnDay(14)},
  }));
  const TallyResult result = Tallied(cache, ContestOptions(1));
  ExpectCounters(result, 3, 0, 0, 0, 3);
  EXPECT_EQ(result.votesByName,
            (std::map<std::string, int32_t>{{N("a"), 1}, {N("b"), 1}, {N("c"), 1}}));
}

// The first thread counts because its last post is at exactly 01:00:00, yet its post of 00:30 is
// still invalid. A last post on the next day does not exclude the second thread: its post of
// 23:00:59 is valid and the two later ones are invalid. That makes 3 invalid and 2 valid.
TEST_F(TallyTest, LastPostDecidesTheThreadItsPostsAreJudgedOneByOne) {
  ThreadCache cache;
  cache.threads.push_back(Thread({
      {"[[t1-early]]", {N("a")}, OnDay(0, 30)},
      {"[[t1-last]]", {N("b")}, OnDay(1, 0, 0)},
  }));
  cache.threads.push_back(Thread({
      {"[[t2-today]]", {N("c")}, OnDay(23, 0, 59)},
      {"[[t2-next-day]]", {N("d")}, At(2006, 3, 6, 8)},
      {"[[t2-last]]", {N("e")}, At(2006, 3, 6, 9)},
  }));
  const TallyResult result = Tallied(cache, ContestOptions(1));
  ExpectCounters(result, 5, 3, 0, 0, 2);
  EXPECT_EQ(result.votesByName, (std::map<std::string, int32_t>{{N("b"), 1}, {N("c"), 1}}));
}

// The procedure the thread order must equal, literally: cache indexes in the
// order the threads are counted.
std::vector<int> ExchangeOrder(const std::vector<int>& keys) {
  std::vector<int> order(keys.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      // The comparison is strict, so equal keys never change places with each other directly. An
      // exchange can still carry an entry past others with the same key, and this is where the
      // order of equal keys comes from.
      if (keys[order[j]] < keys[order[i]]) std::swap(order[i], order[j]);
    }
  }
  return order;
}

TEST_F(TallyTest, ThreadOrderEqualsTheExchangeProcedureOnRandomKeys) {
  std::mt19937 random(20060305);
  for (int round = 0; round < 400; ++round) {
    const int n = 1 + static_cast<int>(random() % 9);
    // Keys are drawn from at most 5 values for up to 9 threads, so ties are frequent, and with a
    // spread of 1 all keys are equal. Ties are what tells this order from other sorts.
    const int spread = 1 + static_cast<int>(random() % 5);
    std::vector<int> keys(n);
    for (int& key : keys) key = static_cast<int>(random() % spread);
    ASSERT_EQ(CountOrder(keys), ExchangeOrder(keys)) << "keys " << testing::PrintToString(keys);
  }
}

// A post line as the board writes it, with the poster's name as given.
std::string BoardLine(int number, const std::string& poster, const std::string& stamp,
                      const std::string& code, const std::string& name) {
  // The poster's name stands before the stamp and goes in unchanged, so a name holding the
  // separator and a time puts a false stamp ahead of the true one.
  return "<dt>" + std::to_string(number) + " \x81\x46<b>" + poster + "</b>\x81\x46" + stamp +
         " ID:AbCd<dd> " + code + " <br> &lt;&lt;" + name + "\x81\x97x&gt;&gt; <br><br>";
}

// Takes the posts from page lines through ParsePosts, so a case covers reading the stamp and
// counting by it together. The loaded flag is set here because the count passes over threads
// without it.
ThreadRecord ParsedThread(const std::vector<std::string>& lines) {
  ThreadRecord thread;
  thread.loaded = true;
  thread.ParsePosts(lines);
  return thread;
}

// Stamps a page may carry that the count must neither believe from a name nor
// stop at: every case counts, and no vote counts by a stamp it does not have.
TEST_F(TallyTest, HostileStampsNeitherCountNorStopTheCount) {
  const std::string day = "(\x93\xfa) ";
  const struct {
    const char* what;
    const char* timeZone;
    int year, month, dayOfMonth;
    std::vector<std::vector<std::string>> threads;  // page lines, in cache order
    int32_t total, invalidTime, repeated, valid;
    std::map<std::string, int32_t> votes;
  } cases[] = {
      {"a late vote whose name holds an earlier time",
       "UTC0",
       2006,
       3,
       5,
       {{BoardLine(1, "a", "2006/03/05" + day + "12:00:00", "[[AAAA-1]]", "on-time"),
         BoardLine(2,
                   "\x81\x46"
                   "2006/03/05" +
                       day + "12:00:00",
                   "2006/03/05" + day + "23:30:00", "[[AAAA-2]]", "late")}},
       2,
       1,
       0,
       1,
       {{N("on-time"), 1}}},
      {"the second before the epoch in UTC, on a day long before the contest",
       "UTC0",
       2006,
       3,
       5,
       {{BoardLine(1, "a", "2006/03/05" + day + "12:00:00", "[[AAAA-1]]", "fine")},
        {BoardLine(1, "a", "1969/12/31" + day + "23:59:59", "[[AAAA-2]]", "epoch")}},
       1,
       0,
       0,
       1,
       {{N("fine"), 1}}},
      // In Tokyo 1970/01/01 08:59:59 is the second before the epoch. Its thread
      // is taken first, before one whose last post is earlier still (08:00:00,
      // -3600 s), so its post of the shared code is the one judged; its last
      // post lies outside the window.
      {"the second before the epoch in Tokyo on the contest day",
       "Asia/Tokyo",
       1970,
       1,
       1,
       {{BoardLine(1, "a", "1970/01/01" + day + "08:00:00", "[[SHARED-1]]", "second")},
        {BoardLine(1, "a", "1970/01/01" + day + "08:30:00", "[[SHARED-1]]", "first"),
         BoardLine(2, "a", "1970/01/01" + day + "08:59:59", "[[LAST-2]]", "epoch")}},
       3,
       1,
       1,
       1,
       {{N("first"), 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the fixture's zone for this case. It must come before the lines are parsed and stay
    // until the count is done, so that both work in the same zone.
    ScopedTimeZone timeZone(c.timeZone);
    ThreadCache cache;
    for (const std::vector<std::string>& lines : c.threads)
      cache.threads.push_back(ParsedThread(lines));
    // The contest date moves with the case, since a stamp next to the epoch can lie on the contest
    // day only if that day is in 1970.
    CounterOptions options = ContestOptions(1);
    options.year = c.year;
    options.month = c.month;
    options.day = c.dayOfMonth;
    TallyResult result;
    // An old entry that must be gone afterwards, which shows that the count ran through to a full
    // result.
    result.votesByName[N("stale")] = 4;
    ASSERT_NO_THROW(cache.Tally(result, options, FixedNow));
    ExpectCounters(result, c.total, c.invalidTime, 0, c.repeated, c.valid);
    EXPECT_EQ(result.votesByName, c.votes);
    EXPECT_EQ(result.tallyTime, FixedNow());
  }
}

// A contest day whose every post is planted with its outcome, so the expected
// counters and votes per name come from the generator's own choices.
class PlantedDay {
 public:
  static constexpr int kGroups = 4;
  static constexpr int kNamesPerGroup = 6;
  static constexpr int kFreeNames = 5;

  explicit PlantedDay(uint32_t seed) : random_(seed) {
    options_ = WithDayList(ContestOptions(1), ListedGroups());
    // Has to run before the counted threads are made, because it fills unseenCodes_, from which
    // FreshCode draws.
    PlantSkippedThreads();
    // Threads are made in the order they will be counted, so a code in seenCodes_ is one the count
    // will have met by then. Making them in another order would spoil the planted repeats.
    for (int t = 0; t < 12; ++t) cache_.threads.push_back(CountedThread(t));
    // Shuffling changes the cache order alone. The last posts of the counted threads lie in
    // different minutes, so the count restores the order of t without ties.
    std::shuffle(cache_.threads.begin(), cache_.threads.end(), random_);
  }

  const ThreadCache& cache() const { return cache_; }
  const CounterOptions& options() const { return options_; }
  const TallyResult& expected() const { return expected_; }
  int32_t validNames() const { return validNames_; }

 private:
  enum class Fate { kValid, kRepeated, kLate, kTooMany };

  static std::string Listed(int group, int index) {
    return N("g" + std::to_string(group) + "n" + std::to_string(index));
  }
  static std::string Free(int index) { return N("free" + std::to_string(index)); }

  static std::vector<NameGroup> ListedGroups() {
    std::vector<NameGroup> groups(kGroups);
    for (int g = 0; g < kGroups; ++g) {
      for (int i = 0; i < kNamesPerGroup; ++i) groups[g].names.push_back(Listed(g, i));
    }
    return groups;
  }

  // Gives 0 to below - 1, so below must be at least 1. Standard libraries may draw different
  // numbers from the same seed, which is harmless because the expected result follows the same
  // draws.
  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  // Threads the count passes over; their codes come back later as fresh ones.
  void PlantSkippedThreads() {
    for (int i = 0; i < 6; ++i) unseenCodes_.push_back("[[skip " + std::to_string(i) + "]]");
    // These posts are built directly and not through Vote, so they enter neither the expected
    // counters nor seenCodes_.
    cache_.threads.push_back(Thread(
        {{unseenCodes_[0], {Free(0)}, OnDay(10)}, {unseenCodes_[1], {Free(1)}, OnDay(11)}}, false));
    cache_.threads.push_back(Thread({{unseenCodes_[2], {Free(0)}, OnDay(0, 20)},
                                     {unseenCodes_[3], {Free(1)}, OnDay(0, 59, 59)}}));
    cache_.threads.push_back(Thread({{unseenCodes_[4], {Free(0)}, At(2006, 3, 4, 22)},
                                     {unseenCodes_[5], {Free(2)}, At(2006, 3, 4, 23)}}));
    cache_.threads.push_back(Thread({}));
  }

  // Counted thread t's last post lies t minutes after 02:00, so the count
  // takes the counted threads in the order of t.
  ThreadRecord CountedThread(int t) {
    ThreadRecord thread = Thread({});
    // Between 20 and 59 posts, the last of which is added separately below.
    const int posts = 20 + Pick(40);
    for (int p = 0; p + 1 < posts; ++p) thread.posts.push_back(PlantedPost());
    // Always a valid vote inside the window: a last post from before the window would make the
    // count pass over the whole thread, while the planted result already includes its posts.
    thread.posts.push_back(Vote(Fate::kValid, FreshCode(), OnDay(2, t)));
    return thread;
  }

  PostRecord PlantedPost() {
    // Out of 100 rolls 15 give a repeat, 15 a time outside the window, 15 too many names and 55 a
    // valid vote. While no code has been seen, a roll below 15 falls through to the second case
    // and gives a post outside the window.
    const int roll = Pick(100);
    if (roll < 15 && !seenCodes_.empty()) {
      return Vote(Fate::kRepeated, seenCodes_[Pick(static_cast<int>(seenCodes_.size()))],
                  WindowTime());
    }
    if (roll < 30) return Vote(Fate::kLate, FreshCode(), LateTime());
    if (roll < 45) return Vote(Fate::kTooMany, FreshCode(), WindowTime());
    return Vote(Fate::kValid, FreshCode(), WindowTime());
  }

  // Books the outcome while it builds the post, so every post made here must go into a counted
  // thread, in the order of the calls. Callers give a post one reason at most for being refused;
  // the expected counters therefore do not depend on which check comes first.
  PostRecord Vote(Fate fate, const std::string& code, const SYSTEMTIME& time) {
    PostRecord post{code, fate == Fate::kTooMany ? TooManyNames() : AllowedNames(), time};
    ++expected_.totalVotes;
    switch (fate) {
      case Fate::kRepeated:
        ++expected_.repeatedCodeVotes;
        break;
      case Fate::kLate:
        ++expected_.invalidTimeVotes;
        break;
      case Fate::kTooMany:
        ++expected_.tooManyNamesVotes;
        break;
      case Fate::kValid:
        ++expected_.validVotes;
        for (const std::string_view name : post.names) ++expected_.votesByName[std::string(name)];
        // Names within a vote are distinct, so this total must equal the sum of all votes per
        // name.
        validNames_ += static_cast<int32_t>(post.names.size());
        break;
    }
    // Done for every fate, since a refused post uses up its code too. A repeated code is entered
    // again, which merely makes it likelier to be picked.
    seenCodes_.push_back(code);
    return post;
  }

  std::string FreshCode() {
    // About one fresh code in ten comes from a skipped thread while any are left. Taking it off
    // the list keeps it from being given out as fresh twice. If the count had marked the codes of
    // skipped threads as seen, these votes would come out as repeated.
    if (!unseenCodes_.empty() && Pick(10) == 0) {
      std::string code = unseenCodes_.back();
      unseenCodes_.pop_back();
      return code;
    }
    return "[[code " + std::to_string(nextCode_++) + "]]";
  }

  // Up to one name of each group and some unlisted names: within a limit of 1.
  std::vector<std::string> AllowedNames() {
    std::vector<std::string> names;
    for (int g = 0; g < kGroups; ++g) {
      if (Pick(3) == 0) names.push_back(Listed(g, Pick(kNamesPerGroup)));
    }
    for (int f = 0; f < kFreeNames; ++f) {
      // Unlisted names belong to no group, so any number of them stays within the limit. The list
      // may also end up empty, which is a valid vote for nobody.
      if (Pick(4) == 0) names.push_back(Free(f));
    }
    std::shuffle(names.begin(), names.end(), random_);
    return names;
  }

  // Two distinct names of one group among allowed ones.
  std::vector<std::string> TooManyNames() {
    std::vector<std::string> names = AllowedNames();
    const int group = Pick(kGroups);
    // Clears the chosen group first, so that the two names added below are its only ones and
    // cannot double a name already there. The n after the number ends it, so the prefix fits that
    // group alone.
    std::erase_if(names, [group](const std::string& name) {
      return name.starts_with("<<g" + std::to_string(group) + "n");
    });
    const int first = Pick(kNamesPerGroup);
    // The step is 1 to 5 in a group of 6, so second never equals first. With first 4 and a pick of
    // 3 it is (4 + 1 + 3) % 6 = 2.
    const int second = (first + 1 + Pick(kNamesPerGroup - 1)) % kNamesPerGroup;
    names.push_back(Listed(group, first));
    // The list holds at least the name just added, so Pick gets 1 or more. The second name lands
    // somewhere before the first, often with others between them.
    names.insert(names.begin() + Pick(static_cast<int>(names.size())), Listed(group, second));
    return names;
  }

  // One time in ten lies in the closing minute, 23:00:00 to 23:00:59, which plain random times
  // would seldom reach; the others run from 01:00:00 to 22:59:59.
  SYSTEMTIME WindowTime() {
    return Pick(10) == 0 ? OnDay(23, 0, Pick(60)) : OnDay(1 + Pick(22), Pick(60), Pick(60));
  }

  // Covers both sides of the window on the contest day, up to 00:59 and from 23:01, as well as the
  // days around it and the same day of another month and year.
  SYSTEMTIME LateTime() {
    const SYSTEMTIME late[] = {OnDay(0, Pick(60)), OnDay(23, 1 + Pick(59)), At(2006, 3, 4, 12),
                               At(2006, 3, 6, 1),  At(2006, 4, 5, 12),      At(2007, 3, 5, 12)};
    return late[Pick(6)];
  }

  std::mt19937 random_;
  CounterOptions options_;
  ThreadCache cache_;
  // Is only ever incremented, so it relies on TallyResult starting with zero counters and an empty
  // map.
  TallyResult expected_;
  int32_t validNames_ = 0;
  int nextCode_ = 0;
  std::vector<std::string> seenCodes_;
  std::vector<std::string> unseenCodes_;
};

TEST_F(TallyTest, GeneratedDayGivesThePlantedOutcome) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const PlantedDay day(seed);
    const TallyResult result = Tallied(day.cache(), day.options());
    const TallyResult& expected = day.expected();
    ExpectCounters(result, expected.totalVotes, expected.invalidTimeVotes,
                   expected.tooManyNamesVotes, expected.repeatedCodeVotes, expected.validVotes);
    EXPECT_EQ(result.votesByName, expected.votesByName);

    // Each counted post must fall under exactly one outcome.
    EXPECT_EQ(result.totalVotes, CounterSum(result));
    int32_t namedVotes = 0;
    for (const auto& [name, votes] : result.votesByName) namedVotes += votes;
    EXPECT_EQ(namedVotes, day.validNames());

    // The cache is const and counted a second time: nothing from the first count, such as the
    // codes it saw, may carry over into the next.
    const TallyResult again = Tallied(day.cache(), day.options());
    EXPECT_EQ(again.votesByName, result.votesByName);
    EXPECT_EQ(CounterSum(again), CounterSum(result));
  }
}

}  // namespace
