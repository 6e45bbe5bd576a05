// The review's table of one day's valid votes: ballots told apart by their
// names in order (short ballots and long ones alike), ballots as sets, each
// name's votes and each ballot's, and each code's text between its brackets.
#include "review/review_day.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "tests/support/review_test_day.h"

namespace {

using review_test::Day;
using review_test::Vote;

std::vector<std::string> TextsOf(const review::ReviewDay& day, std::span<const uint32_t> names) {
  std::vector<std::string> texts;
  for (const uint32_t name : names) texts.emplace_back(day.names[name].name);
  return texts;
}

std::vector<std::string> SortedUnique(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

TEST(ReviewDayTest, BallotsAreNamesInOrderSetsIgnoreItAndEachNameListsItsVotes) {
  // Up to three names make a packed ballot, more a hashed one; the two long
  // ballots that differ only in their last name, and the orders of one set,
  // must stay apart as ballots.
  const std::vector<std::vector<int>> ballots = {{1},
                                                 {1},
                                                 {2, 1},
                                                 {1, 2},
                                                 {1, 2},
                                                 {1, 2, 3},
                                                 {3, 2, 1},
                                                 {1, 2, 3, 4, 5},
                                                 {1, 2, 3, 4, 5},
                                                 {1, 2, 3, 4, 6},
                                                 {5, 4, 3, 2, 1},
                                                 {7},
                                                 {1, 2, 3},
                                                 {6, 4},
                                                 {4, 6}};
  Day made;
  std::vector<std::string> codes;
  for (size_t i = 0; i < ballots.size(); ++i) {
    Vote v;
    v.second = 2 * 3600 + 60 * static_cast<int>(i);
    v.names = ballots[i];
    // A short code takes bytes after its "]]", which its text inside leaves out.
    v.code = i == 11 ? "AB-CD" : made.FreshCode();
    codes.push_back(v.code);
    made.Add(v);
  }
  const ThreadCache cache = made.Cache();
  TallyResult result;
  VoteAudit audit;
  cache.Tally(result, Day::Options(), LocalTimeNow, &audit);
  const review::ReviewDay day = review::ReadReviewDay(cache, audit);
  ASSERT_EQ(day.votes.size(), ballots.size());

  std::vector<std::string> expectedNames;  // every name, as the day's texts
  for (size_t i = 0; i < ballots.size(); ++i) {
    SCOPED_TRACE("vote " + std::to_string(i));
    const review::ReviewVote& vote = day.votes[i];
    EXPECT_EQ(vote.second, 2 * 3600 + 60 * static_cast<int>(i));
    EXPECT_EQ(vote.CodeInside(), codes[i]);
    std::vector<std::string> names;
    for (const int n : ballots[i]) names.push_back(review_test::Stored(n));
    EXPECT_EQ(TextsOf(day, review::NamesOf(day, day.ballots[vote.ballot])), names);
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
    EXPECT_EQ(review::BallotText(day.ballots[vote.ballot]), joined);
    for (size_t j = 0; j < ballots.size(); ++j) {
      EXPECT_EQ(vote.ballot == day.votes[j].ballot, ballots[i] == ballots[j]) << "and " << j;
      std::vector<int> a = ballots[i], b = ballots[j];
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(day.setOf[vote.ballot] == day.setOf[day.votes[j].ballot], a == b) << "and " << j;
    }
    EXPECT_EQ(TextsOf(day, review::NamesOf(day, day.sets[day.setOf[vote.ballot]])),
              SortedUnique(names));
    expectedNames.insert(expectedNames.end(), names.begin(), names.end());
  }
  std::vector<std::string> allNames;
  for (const review::NamedVotes& name : day.names) allNames.emplace_back(name.name);
  EXPECT_EQ(SortedUnique(allNames), SortedUnique(expectedNames));
  EXPECT_EQ(allNames.size(), SortedUnique(allNames).size());

  for (const review::NamedVotes& name : day.names) {
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < ballots.size(); ++i) {
      const std::vector<std::string> texts =
          TextsOf(day, review::NamesOf(day, day.ballots[day.votes[i].ballot]));
      if (std::find(texts.begin(), texts.end(), name.name) != texts.end()) expected.push_back(i);
    }
    EXPECT_EQ(name.votes, expected) << name.name;
  }
  for (uint32_t b = 0; b < day.ballots.size(); ++b) {
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < day.votes.size(); ++i) {
      if (day.votes[i].ballot == b) expected.push_back(i);
    }
    EXPECT_EQ(day.ballots[b].votes, expected.size());
    EXPECT_EQ(std::vector<uint32_t>(day.byBallot.begin() + day.ballotStart[b],
                                    day.byBallot.begin() + day.ballotStart[b + 1]),
              expected);
  }
}

}  // namespace
