/*
 * Feeds CountChanges small hand-made tallies and compares the line it returns, and checks tied
 * ranks through RanksOf directly.
 */
#include "cli/count_changes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// valid is set on its own and need not equal the sum of votes, which lets the tie test pass 0.
TallyResult Result(int32_t valid, std::map<std::string, int32_t> votes) {
  TallyResult result;
  result.validVotes = valid;
  result.votesByName = std::move(votes);
  return result;
}

TEST(CountChangesTest, FirstCountThenNewVotesAndRankMoves) {
  CountChanges changes;
  EXPECT_EQ(changes.Summarise(Result(5, {{"<<a>>", 3}, {"<<b>>", 2}})),
            "counted 5 valid votes for 2 names");
  EXPECT_EQ(changes.Summarise(Result(5, {{"<<a>>", 3}, {"<<b>>", 2}})),
            "since the previous count: 0 valid votes (5 in all), no name moved in rank");
  // b overtakes a; c enters; names shown as UTF-8.
  EXPECT_EQ(changes.Summarise(Result(9, {{"<<a>>", 3}, {"<<b>>", 4}, {"<<\x82\xB3>>", 2}})),
            "since the previous count: +4 valid votes (9 in all); moved in rank: <<a>> 1->2, "
            "<<b>> 2->1, <<さ>> new at 3");
}

// The votes are reversed: name i goes from rank 8 - i to i + 1, which are equal for no whole i.
// All 8 names move, so 5 are shown and 3 are counted.
TEST(CountChangesTest, ManyMovesAreCutShort) {
  CountChanges changes;
  std::map<std::string, int32_t> before, after;
  for (int i = 0; i < 8; ++i) {
    before["<<" + std::to_string(i) + ">>"] = i + 1;
    after["<<" + std::to_string(i) + ">>"] = 8 - i;
  }
  changes.Summarise(Result(36, before));
  const std::string line = changes.Summarise(Result(36, after));
  EXPECT_NE(line.find(" and 3 more"), std::string::npos) << line;
}

TEST(CountChangesTest, RanksShareTiesAsTheRanklistDoes) {
  const std::map<std::string, int32_t> ranks =
      RanksOf(Result(0, {{"<<a>>", 2}, {"<<b>>", 1}, {"<<c>>", 1}, {"<<d>>", 3}}));
  EXPECT_EQ(ranks, (std::map<std::string, int32_t>{
                       {"<<a>>", 2}, {"<<b>>", 3}, {"<<c>>", 3}, {"<<d>>", 1}}));
}

}  // namespace
