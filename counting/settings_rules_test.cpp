/*
 * Checks the box parsers, the date format, the interval lists and the reload test, mostly through
 * tables of input and expected result. Today and now are passed in as fixed stamps, so no result
 * depends on the machine's clock. The tests that convert stamps to seconds also set the time zone
 * to UTC first. Table rows for the parsers use an empty replacement to mean that the typed text
 * was accepted.
 */
#include "counting/settings_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "tests/support/fixed_clock.h"

namespace {

// Acceptance rests on the slashes and three readable numbers, not on a real calendar date:
// "2006/13/45" stands, while "2006/3/15" fails because its 8th byte is "1". "abcd/ef/gh" has both
// slashes in place and fails only in sscanf. The row with a zero byte gives its length, 11, since
// the string would otherwise end at that byte.
TEST(ParseContestDate, KeepsValidTextAndReplacesTheRestByToday) {
  const SYSTEMTIME today = At(2007, 8, 9);
  struct Case {
    std::string text;
    ContestDate date;
    std::string replacement;  // empty: the text stands
  } cases[] = {
      {"2006/03/15", {2006, 3, 15}, ""},
      {"2006/03/15 more words", {2006, 3, 15}, ""},
      {"2006/13/45", {2006, 13, 45}, ""},
      {"2006/03/5", {2006, 3, 5}, ""},
      {"2006/3/15", {2007, 8, 9}, "2007/08/09"},
      {"", {2007, 8, 9}, "2007/08/09"},
      {"2006/0", {2007, 8, 9}, "2007/08/09"},
      {"2006/03/", {2007, 8, 9}, "2007/08/09"},
      {"2006-03-15", {2007, 8, 9}, "2007/08/09"},
      {"abcd/ef/gh", {2007, 8, 9}, "2007/08/09"},
      {std::string("2006/03\0/15", 11), {2007, 8, 9}, "2007/08/09"},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that an accepted text must actively clear it; an untouched string would
    // fail the comparison.
    std::string replacement = "stale";
    const ContestDate date = ParseContestDate(c.text, today, &replacement);
    EXPECT_EQ(date.year, c.date.year) << ::testing::PrintToString(c.text);
    EXPECT_EQ(date.month, c.date.month) << ::testing::PrintToString(c.text);
    EXPECT_EQ(date.day, c.date.day) << ::testing::PrintToString(c.text);
    EXPECT_EQ(replacement, c.replacement) << ::testing::PrintToString(c.text);
  }
}

TEST(ParseContestDate, ReplacementShowsPaddedMonthAndDay) {
  std::string replacement;
  ParseContestDate("x", At(2006, 12, 31), &replacement);
  EXPECT_EQ(replacement, "2006/12/31");
  ParseContestDate("x", At(2006, 1, 2), &replacement);
  EXPECT_EQ(replacement, "2006/01/02");
  // A null replacement is allowed: the fallback date is still returned and only the text is
  // dropped.
  EXPECT_EQ(ParseContestDate("x", At(2006, 1, 2), nullptr).day, 2);
}

// The empty texts test both sides of the month boundary, 7 giving 8 and 8 giving 1; month 13 shows
// that the month is not range-checked. In the long rows the ten-byte cut comes before the clamp:
// "12345678901" is read as 1234567890, and "-999999999999" keeps its sign and nine digits, so
// neither reaches a 32-bit limit.
TEST(ParseMaxNamesPerVote, ReadsLeadingNumberOrFallsBackToTheMonthsDefault) {
  struct Case {
    std::string text;
    int32_t contestMonth;
    int32_t limit;
    std::string replacement;  // empty: the text stands
  } cases[] = {
      {"", 8, 1, "1"},
      {"", 12, 1, "1"},
      {"", 13, 1, "1"},
      {"", 1, 8, "8"},
      {"", 7, 8, "8"},
      {"3 word", 8, 3, ""},
      {"3", 1, 3, ""},
      {"0", 8, 0, ""},
      {"-1", 8, -1, ""},
      {" +4", 8, 4, ""},
      {"x3", 8, 1, "1"},
      {"x3", 3, 8, "8"},
      {"-", 3, 8, "8"},
      // Past the 32-bit range the limit is held at its end, never wrapped.
      {"2147483647", 3, 2147483647, ""},
      {"2147483648", 3, INT32_MAX, ""},
      {"4294967297", 3, INT32_MAX, ""},
      {"12345678901", 3, 1234567890, ""},
      {"-999999999999", 3, -999999999, ""},
  };
  for (const Case& c : cases) {
    std::string replacement = "stale";
    EXPECT_EQ(ParseMaxNamesPerVote(c.text, c.contestMonth, &replacement), c.limit)
        << ::testing::PrintToString(c.text) << " month " << c.contestMonth;
    EXPECT_EQ(replacement, c.replacement) << ::testing::PrintToString(c.text);
  }
}

TEST(ParseMaxNamesPerVote, DefaultFollowsTheDateBoxNotToday) {
  // Read on a January day, a contest date in September gives the limit 1.
  const ContestDate date = ParseContestDate("2006/09/01", At(2007, 1, 10), nullptr);
  std::string replacement;
  EXPECT_EQ(ParseMaxNamesPerVote("", date.month, &replacement), 1);
  EXPECT_EQ(replacement, "1");
}

// With 45 and 30 minutes, a cache loaded at 12:00:00 is not yet due at 12:30:00 but is due at
// 12:30:01. The 30/45 row swaps the intervals to show that their order does not matter, and the
// last row has now before the load time, which is not due.
TEST(IsReloadDue, UsesTheShorterIntervalAndIsDueOnlyPastIt) {
  ScopedTimeZone tz("UTC0");
  const SYSTEMTIME loaded = At(2006, 3, 5, 12, 0, 0);
  struct Case {
    int32_t newInterval;
    int32_t oldInterval;
    SYSTEMTIME now;
    bool due;
  } cases[] = {
      {45, 30, At(2006, 3, 5, 12, 30, 0), false}, {45, 30, At(2006, 3, 5, 12, 30, 1), true},
      {30, 45, At(2006, 3, 5, 12, 30, 1), true},  {45, 30, At(2006, 3, 5, 12, 29, 59), false},
      {15, 30, At(2006, 3, 5, 12, 15, 0), false}, {15, 30, At(2006, 3, 5, 12, 15, 1), true},
      {60, 120, At(2006, 3, 5, 13, 0, 1), true},  {15, 30, At(2006, 3, 6, 0, 0, 0), true},
      {15, 30, At(2006, 3, 5, 11, 0, 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsReloadDue(loaded, c.newInterval, c.oldInterval, c.now), c.due)
        << c.newInterval << "/" << c.oldInterval << " at " << c.now.wHour << ":" << c.now.wMinute
        << ":" << c.now.wSecond;
  }
}

// The exception must reach the caller; IsReloadDue does not turn a stamp it cannot convert into a
// yes or no.
TEST(IsReloadDue, PropagatesAFailedTimeConversion) {
  ScopedTimeZone tz("UTC0");
  // One second before the epoch is mktime's failure value.
  EXPECT_THROW(IsReloadDue(At(1969, 12, 31, 23, 59, 59), 15, 30, At(2006, 3, 5)),
               std::invalid_argument);
}

// The lists' minutes are the ones the selection's index gives, so a list and
// the command line that accepts its minutes cannot drift apart.
TEST(ReloadIntervals, EachItemsMinutesFollowFromItsIndex) {
  for (const auto* list : {&kNewThreadIntervals, &kOldThreadIntervals}) {
    for (size_t i = 0; i < list->size(); ++i) {
      EXPECT_EQ(IntervalMinutes(*list, static_cast<int>(i)), (*list)[i].minutes) << (*list)[i].text;
    }
  }
  // The loop compares minutes only, so a few shown texts are checked against their positions here.
  EXPECT_EQ(kNewThreadIntervals[3].text, "1 hour");
  EXPECT_EQ(kOldThreadIntervals[2].text, "1.5 hour");
  EXPECT_EQ(IntervalMinutes(kOldThreadIntervals, 2), 90);
}

// Out-of-range months and days are printed as they are, so an accepted "2006/13/45" formats back
// to the same text.
TEST(FormatContestDate, PadsMonthAndDayToTwoDigits) {
  EXPECT_EQ(FormatContestDate({2006, 3, 5}), "2006/03/05");
  EXPECT_EQ(FormatContestDate({2006, 13, 45}), "2006/13/45");
}

}  // namespace
