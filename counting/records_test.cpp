/*
 * Checks the value types the counter works on: turning a local SYSTEMTIME into epoch seconds,
 * testing a time against the start of voting, the options with their proxy rules, and copying or
 * resetting records. The tests build their own records and share no state. The time conversion
 * reads the process's time zone, so where the expected number depends on it a ScopedTimeZone is
 * set up before the first conversion.
 */
#include "counting/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "tests/support/contest_options.h"
#include "tests/support/fixed_clock.h"

namespace {

TEST(SystemTimeToSeconds, YearBefore1900IsZero) {
  EXPECT_EQ(SystemTimeToSeconds(At(1899, 12, 31, 23, 59, 59)), 0);
  // A stamp with year 0 must also give 0 rather than throw.
  EXPECT_EQ(SystemTimeToSeconds(At(0, 0, 0)), 0);
}

TEST(SystemTimeToSeconds, ReadsLocalTimeWithoutDaylightSaving) {
  // POSIX zone strings count westward, so "JST-9" lies nine hours east of UTC: 09:00 local on 1
  // January 1970 is second 0, and 01:00 on 5 March 2006 is 16:00 UTC the day before.
  ScopedTimeZone tz("JST-9");
  EXPECT_EQ(SystemTimeToSeconds(At(1970, 1, 1, 9, 0, 0)), 0);
  EXPECT_EQ(SystemTimeToSeconds(At(2006, 3, 5, 1, 0, 0)), 1141488000);
}

TEST(SystemTimeToSeconds, NormalisesFieldsOutOfRange) {
  ScopedTimeZone tz("UTC0");
  // Minute 60 carries into the hour, so 00:60 and 01:00 are the same second.
  EXPECT_EQ(SystemTimeToSeconds(At(2006, 3, 5, 0, 60, 0)),
            SystemTimeToSeconds(At(2006, 3, 5, 1, 0, 0)));
}

TEST(SystemTimeToSeconds, DaylightSavingFlagIsAlwaysOff) {
  // In a zone with summer time, a July stamp read as standard time lies one
  // hour later than the same wall time read with summer time in effect.
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  std::tm summer{};
  summer.tm_year = 2006 - 1900;
  summer.tm_mon = 6;
  summer.tm_mday = 1;
  summer.tm_hour = 12;
  // With the flag at 1 mktime reads noon as 10:00 UTC; standard time makes it 11:00 UTC, hence the
  // 3600.
  summer.tm_isdst = 1;
  EXPECT_EQ(SystemTimeToSeconds(At(2006, 7, 1, 12)), std::mktime(&summer) + 3600);
}

TEST(SystemTimeToSeconds, ThrowsWhenConversionReportsFailure) {
  // The zone matters: only at UTC's offset does this wall time convert to exactly -1.
  ScopedTimeZone tz("UTC0");
  // One second before the epoch is the failure value of mktime.
  EXPECT_THROW(SystemTimeToSeconds(At(1969, 12, 31, 23, 59, 59)), std::invalid_argument);
}

TEST(IsBeforeVotingWindow, ComparesDateThenHour) {
  // Voting opens at 01:00 on this date. The hour decides only on the day itself: 6 March 00:00 is
  // not before, though its hour is smaller. 28 February and 1 January 2007 catch a comparison that
  // looks at day or month ahead of the larger fields.
  const CounterOptions options = ContestOn(2006, 3, 5);
  struct Case {
    SYSTEMTIME time;
    bool before;
  } cases[] = {
      {At(2006, 3, 5, 0, 59, 59), true},  {At(2006, 3, 5, 1, 0, 0), false},
      {At(2006, 3, 4, 23, 59, 59), true}, {At(2006, 3, 6, 0, 0, 0), false},
      {At(2006, 2, 28, 12, 0, 0), true},  {At(2005, 12, 31, 23, 59, 59), true},
      {At(2007, 1, 1, 0, 0, 0), false},   {At(2006, 3, 5, 23, 59, 59), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(options.IsBeforeVotingWindow(c.time), c.before)
        << c.time.wYear << "-" << c.time.wMonth << "-" << c.time.wDay << " " << c.time.wHour << ":"
        << c.time.wMinute << ":" << c.time.wSecond;
  }
}

TEST(CounterOptions, NewRecordDefaults) {
  CounterOptions options;
  EXPECT_TRUE(options.useNameList);
  EXPECT_FALSE(options.nameListLoaded);
  // Month and day 0 match no calendar date.
  EXPECT_EQ(options.nameListMonth, 0);
  EXPECT_EQ(options.nameListDay, 0);
  EXPECT_TRUE(options.groups.empty());
  EXPECT_EQ(options.proxy, "");
  EXPECT_FALSE(options.useProxy);
}

TEST(CounterOptions, ProxyIsTextOnlyWhenInUse) {
  CounterOptions options;
  EXPECT_TRUE(options.SetProxy("proxy.example:8080"));
  EXPECT_EQ(options.GetProxy(), std::nullopt);
  // The text set earlier was kept while unused, so the flag alone brings it back.
  options.useProxy = true;
  EXPECT_EQ(options.GetProxy(), "proxy.example:8080");
  options.SetProxy("");
  ASSERT_TRUE(options.GetProxy().has_value());
  EXPECT_EQ(*options.GetProxy(), "");
  EXPECT_EQ(ProxyArgument(options.GetProxy()) != nullptr, true);
  options.useProxy = false;
  EXPECT_EQ(ProxyArgument(options.GetProxy()), nullptr);
}

TEST(CounterOptions, CopyIsDeep) {
  CounterOptions original;
  original.groups.push_back({{"<<a\x81\x97x>>"}, "Group A"});
  original.SetProxy("p:1");
  const CounterOptions copy = original;
  // Storage shared with the copy would now show "Other" there.
  original.groups = {{{"<<z>>"}, "Other"}};
  original.SetProxy("q:2");
  ASSERT_EQ(copy.groups.size(), 1u);
  EXPECT_EQ(copy.groups[0].title, "Group A");
  EXPECT_EQ(copy.groups[0].names[0], "<<a\x81\x97x>>");
  EXPECT_EQ(copy.proxy, "p:1");
}

TEST(ThreadCache, AssignmentCopiesThreadsDeeply) {
  ThreadCache live;
  ThreadRecord thread;
  thread.url = "http://board/test/read.cgi/vote/1/";
  thread.loaded = true;
  thread.posts.push_back({"[[AAAA-BBBB]]", {"<<n>>"}, At(2006, 3, 5, 12)});
  live.threads.push_back(thread);
  live.loadTime = At(2006, 3, 5, 12, 30);

  // Declared first so that the next line runs the assignment operator, not the copy constructor.
  ThreadCache snapshot;
  snapshot = live;
  live.threads[0].posts[0].names = {"<<changed>>"};
  live.threads[0].posts[0].code = "[[CCCC-DDDD]]";
  live.threads.push_back(thread);

  ASSERT_EQ(snapshot.threads.size(), 1u);
  EXPECT_EQ(snapshot.threads[0].posts[0].names, (std::vector<std::string>{"<<n>>"}));
  EXPECT_EQ(snapshot.threads[0].posts[0].code, "[[AAAA-BBBB]]");
  EXPECT_EQ(snapshot.loadTime, At(2006, 3, 5, 12, 30));
}

TEST(TallyResult, ResetKeepsTallyTime) {
  TallyResult result;
  result.totalVotes = 5;
  result.invalidTimeVotes = 1;
  result.tooManyNamesVotes = 1;
  result.repeatedCodeVotes = 1;
  result.validVotes = 2;
  result.votesByName["<<a>>"] = 2;
  result.tallyTime = At(2006, 3, 5, 23, 1);
  result.Reset();
  // Every counter started above zero, so one that Reset missed would show in the sum.
  EXPECT_EQ(result.totalVotes + result.invalidTimeVotes + result.tooManyNamesVotes +
                result.repeatedCodeVotes + result.validVotes,
            0);
  EXPECT_TRUE(result.votesByName.empty());
  EXPECT_EQ(result.tallyTime, At(2006, 3, 5, 23, 1));
}

TEST(TallyResult, NamesOrderByUnsignedBytes) {
  TallyResult result;
  // It first differs from "<<AB>>" at the fifth byte, 0x81 against '>' (0x3E); as a signed char
  // 0x81 would be negative and sort first.
  result.votesByName["<<AB\x81\x97x>>"] = 1;
  result.votesByName["<<AB>>"] = 1;
  result.votesByName["<<\x83\x41>>"] = 1;  // a double-byte name sorts after ASCII
  result.votesByName["<<Z>>"] = 1;
  std::vector<std::string> order;
  for (const auto& [name, votes] : result.votesByName) order.push_back(name);
  EXPECT_EQ(order,
            (std::vector<std::string>{"<<AB>>", "<<AB\x81\x97x>>", "<<Z>>", "<<\x83\x41>>"}));
}

}  // namespace
