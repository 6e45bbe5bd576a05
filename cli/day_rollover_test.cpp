/*
 * Checks when a watch moves to another day and what its session holds afterwards. WatchLine parses
 * real arguments, LoadDay puts a session on a start day with a name list loaded, and MoveToNewDay
 * is then called with a chosen now, so midnight passes without waiting. The outcome is read from
 * CopyOptions.
 */
#include "cli/day_rollover.h"

#include <gtest/gtest.h>

#include "counting/contest_date_text.h"
#include "tests/support/fixed_clock.h"

namespace {

// Adds --watch itself, because options such as --new-interval are refused without it. A failed
// parse is told by EXPECT, as ASSERT cannot be used in a function that returns a value.
CommandLine WatchLine(std::vector<std::string> args) {
  args.insert(args.begin(), {"velmora-count", "--watch"});
  const ParsedCommandLine parsed = ParseCommandLine(args, "http://b", "http://s/");
  EXPECT_TRUE(parsed.settings);
  return parsed.settings.value_or(CommandLine());
}

// A session counting start's day with that day's name list loaded.
void LoadDay(CounterSession& session, const CommandLine& line, const SYSTEMTIME& start) {
  ASSERT_TRUE(session.StartOver(ToCounterOptions(line, start, nullptr)));
  // The list needs a group and the day's date, so that a move has something to clear.
  session.UpdateOptions([&](CounterOptions& o) {
    o.nameListLoaded = true;
    o.nameListMonth = start.wMonth;
    o.nameListDay = start.wDay;
    o.groups = {{{"<<a@w>>"}, "A"}};
  });
}

TEST(MoveToNewDay, FollowsTheDateOfNowOnlyWithoutDate) {
  // Without --max-names the limit follows the month, so going from 31 July to 1 August turns 8
  // into 1, while a given 3 stays. A date that differs is enough to move, even an earlier one.
  const struct {
    const char* what;
    std::vector<std::string> args;
    SYSTEMTIME start, now;
    bool moves;
    ContestDate date;  // counted after the call
    int maxNames;      // after the call
  } cases[] = {
      {"same day, a minute before midnight",
       {},
       At(2006, 3, 5, 0, 1),
       At(2006, 3, 5, 23, 59),
       false,
       {2006, 3, 5},
       8},
      {"the next day", {}, At(2006, 3, 5, 23, 59), At(2006, 3, 6, 0, 0), true, {2006, 3, 6}, 8},
      {"into August: the month's default limit",
       {},
       At(2006, 7, 31, 23, 5),
       At(2006, 8, 1, 0, 5),
       true,
       {2006, 8, 1},
       1},
      {"a limit given stays",
       {"--max-names", "3"},
       At(2006, 7, 31, 23, 5),
       At(2006, 8, 1, 0, 5),
       true,
       {2006, 8, 1},
       3},
      {"into a new year", {}, At(2006, 12, 31, 23, 5), At(2007, 1, 1, 0, 5), true, {2007, 1, 1}, 8},
      {"a clock set back a day is followed too",
       {},
       At(2006, 3, 6, 0, 5),
       At(2006, 3, 5, 23, 5),
       true,
       {2006, 3, 5},
       8},
      {"with --date the day never moves",
       {"--date", "2006/03/05"},
       At(2006, 3, 5, 0, 5),
       At(2006, 3, 9, 0, 5),
       false,
       {2006, 3, 5},
       8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandLine line = WatchLine(c.args);
    // Each row gets its own session, so no date or list carries over.
    Env env;
    CounterSession session(env);
    LoadDay(session, line, c.start);
    std::vector<std::string> notes;
    const std::optional<ContestDate> moved = MoveToNewDay(line, c.now, session, &notes);

    EXPECT_EQ(moved.has_value(), c.moves);
    const CounterOptions after = session.CopyOptions();
    EXPECT_EQ(ContestDateText(ContestDate{after.year, after.month, after.day}),
              ContestDateText(c.date));
    if (moved) {
      EXPECT_EQ(ContestDateText(*moved), ContestDateText(c.date));
    }
    EXPECT_EQ(after.maxNamesPerVote, c.maxNames);
    // The old day's list goes with it; a day that stays keeps its list.
    EXPECT_EQ(after.nameListLoaded, !c.moves);
    EXPECT_EQ(after.groups.empty(), c.moves);
    EXPECT_TRUE(notes.empty());
  }
}

TEST(MoveToNewDay, KeepsTheSwitchesAndRepeatsTheNotesForTheNewDay) {
  const CommandLine line = WatchLine({"--max-names", "many", "--no-name-list", "--new-interval",
                                      "30", "--auto-reload-old", "--proxy", "http://p:3128"});
  Env env;
  CounterSession session(env);
  LoadDay(session, line, At(2006, 7, 31, 23, 5));
  std::vector<std::string> notes;
  // LoadDay passed nullptr for its notes, so those found here come from this call alone. "many" is
  // judged again for the new day: July gave 8, August gives 1.
  ASSERT_TRUE(MoveToNewDay(line, At(2006, 8, 1, 0, 5), session, &notes));
  const CounterOptions after = session.CopyOptions();
  EXPECT_EQ(after.maxNamesPerVote, 1) << "a limit that is no number: the new month's default";
  EXPECT_FALSE(after.useNameList);
  EXPECT_EQ(after.newThreadInterval, 30);
  EXPECT_TRUE(after.autoReloadOld);
  EXPECT_EQ(after.GetProxy().value_or(""), "http://p:3128");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("using 1, the default of the contest month"), std::string::npos)
      << notes[0];
}

}  // namespace
