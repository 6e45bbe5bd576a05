/*
 * Checks the season history built from made-up days, calling the builder directly without an
 * archive. The first test compares a history without aliases with the counts it came from, entry
 * by entry. The second feeds one small fixed day through the builder with and without alias pairs,
 * and checks how joining two spellings changes votes, ranks, leaders and the names pointed out.
 */
#include "archive/season_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/made_up_counts.h"

namespace {

const std::string kA = "<<A>>";
const std::string kWideA = "<<\x82\x60>>";  // full-width Ａ in Shift_JIS
// Alias pairs are in UTF-8 while counts hold Shift_JIS, so the wide name needs both forms; the
// ASCII names have the same bytes in either.
const std::string kWideAUtf8 = "<<\xEF\xBC\xA1>>";
const std::string kB = "<<B>>";
const std::string kC = "<<C>>";

// One day: group 0 holds a, Ａ, b and c (c without votes); votes a 5, Ａ 4, b 6.
ArchivedCount Day(const std::string& date) {
  ArchivedCount c;
  c.contestDate = date;
  c.countedAt = date + " 23:30:00";
  c.final = true;
  c.validVotes = 15;
  c.groups = {{"G", {kA, kWideA, kB, kC}}};
  // The archived ranks put b first with 6 votes. Joined, a and Ａ have 5 + 4 = 9 and must overtake
  // it, so ranks merely copied from here would fail the alias cases.
  c.names = {{kB, 6, true, {{0, 1}}}, {kA, 5, true, {{0, 2}}}, {kWideA, 4, true, {{0, 3}}}};
  return c;
}

// Looks at the shown name only, so a spelling that was joined behind another one is not found and
// gives null.
const HistoryCharacter* Find(const SeasonHistory& h, const std::string& name) {
  for (const HistoryCharacter& c : h.characters) {
    if (c.names.front() == name) return &c;
  }
  return nullptr;
}

TEST(SeasonHistoryTest, WithoutAliasesEachDayKeepsTheArchivedVotesAndRanks) {
  SeasonHistoryBuilder builder({});
  std::vector<ArchivedCount> days = {
      madeup::Count("2006/07/01", "2006/07/01 23:10:00", 1, 60, 4, 1),
      madeup::Count("2006/07/02", "2006/07/02 12:00:00", 30, 60, 4, 2),
  };
  builder.AddDay(days[0], 3);
  builder.AddDay(days[1], 1);
  const SeasonHistory h = builder.Finish();
  ASSERT_EQ(h.days.size(), 2u);
  EXPECT_EQ(h.days[0].counts, 3);
  EXPECT_EQ(h.days[1].validVotes, days[1].validVotes);
  size_t entries = 0;
  for (size_t d = 0; d < days.size(); ++d) {
    for (const ArchivedName& n : days[d].names) {
      const HistoryCharacter* c = Find(h, n.name);
      ASSERT_TRUE(c) << n.name;
      bool found = false;
      for (const HistoryEntry& e : c->days) {
        if (e.day != d) continue;
        found = true;
        EXPECT_EQ(e.votes, n.votes);
        EXPECT_EQ(e.table, n.ranks.front().table);
        EXPECT_EQ(e.rank, n.ranks.front().rank);
      }
      EXPECT_TRUE(found) << n.name;
    }
    // Listed names without votes stood that day, unranked.
    for (const ArchivedGroup& g : days[d].groups) entries += g.names.size();
    entries += 1;  // the name in no group
  }
  size_t total = 0;
  int64_t previous = INT64_MAX;
  for (const HistoryCharacter& c : h.characters) {
    total += c.days.size();
    EXPECT_LE(c.totalVotes, previous);
    previous = c.totalVotes;
    // Rank 0 must mean no votes and nothing else, since ranked rows start at 1.
    for (const HistoryEntry& e : c.days) EXPECT_EQ(e.rank == 0, e.votes == 0);
  }
  // The loop above proves that no expected entry is missing; the equal totals prove that no extra
  // one was added.
  EXPECT_EQ(total, entries);
  // Day 1's leaders hold its most votes.
  ASSERT_FALSE(h.days[0].leaders.empty());
  // The leader index is used on the sorted characters, so this also fails if Finish leaves leaders
  // with their old numbers.
  EXPECT_EQ(h.characters[h.days[0].leaders[0]].days.front().votes, days[0].names[0].votes);
}

TEST(SeasonHistoryTest, VariantsArePointedOutAndAnAliasJoinsThemForTheHistoryOnly) {
  {
    SeasonHistoryBuilder builder({});
    builder.AddDay(Day("2006/07/01"), 1);
    const SeasonHistory h = builder.Finish();
    EXPECT_EQ(h.characters.size(), 4u);
    ASSERT_EQ(h.possiblySame.size(), 1u);
    ASSERT_EQ(h.possiblySame[0].size(), 2u);
    // Indexes rise with falling totals, so a with 5 votes comes before Ａ with 4.
    EXPECT_EQ(h.characters[h.possiblySame[0][0]].names.front(), kA);
    EXPECT_EQ(h.characters[h.possiblySame[0][1]].names.front(), kWideA);
    EXPECT_EQ(Find(h, kA)->days[0].rank, 2);
  }
  const struct {
    const char* label;
    std::vector<NameAlias> aliases;
    std::string shown;
  } cases[] = {
      {"kept first", {{kA, kWideAUtf8, 1}}, kA},
      {"kept second", {{kWideAUtf8, kA, 1}}, kWideA},
      {"through a chain", {{kA, "<<Z>>", 1}, {"<<Z>>", kWideAUtf8, 2}}, kA},
  };
  for (const auto& c : cases) {
    SeasonHistoryBuilder builder(c.aliases);
    builder.AddDay(Day("2006/07/01"), 1);
    builder.AddDay(Day("2006/07/02"), 1);
    const SeasonHistory h = builder.Finish();
    EXPECT_EQ(h.characters.size(), 3u) << c.label;
    // Both spellings now belong to one character, and a shared variant key within one character
    // makes no group.
    EXPECT_TRUE(h.possiblySame.empty()) << c.label;
    // The joined character: 9 votes a day, first of its table; b second.
    const HistoryCharacter& joined = h.characters[0];
    EXPECT_EQ(joined.names.front(), c.shown) << c.label;
    EXPECT_EQ(joined.names.size(), 2u) << c.label;
    // Two days of 9 votes each, against 12 for b, which also puts the joined character at index 0.
    EXPECT_EQ(joined.totalVotes, 18) << c.label;
    ASSERT_EQ(joined.days.size(), 2u) << c.label;
    EXPECT_EQ(joined.days[1].votes, 9) << c.label;
    EXPECT_EQ(joined.days[1].rank, 1) << c.label;
    EXPECT_DOUBLE_EQ(h.Share(joined.days[1]), 9.0 / 15) << c.label;
    EXPECT_EQ(Find(h, kB)->days[0].rank, 2) << c.label;
    EXPECT_EQ(Find(h, kC)->days[0].rank, 0) << c.label;
    EXPECT_EQ(h.days[0].leaders, std::vector<size_t>{0}) << c.label;
    const bool chain = c.aliases.size() == 2;
    // The middle name of the chain still links the two spellings, yet no day holds it, so it is
    // reported as unknown.
    EXPECT_EQ(h.unknownAliasNames,
              chain ? std::vector<std::string>{"<<Z>>"} : std::vector<std::string>{})
        << c.label;
  }
}

}  // namespace
