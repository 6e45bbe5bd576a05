/*
 * Checks the audit against counts of a small hand-made day. The tests run ThreadCache::Tally with
 * a VoteAudit, then compare its threads, posts and name numbers with written expectations or with
 * the cache itself. The audit holds indexes only, so each test keeps the counted cache beside it
 * to look up posts. The last two tests need no count: they check the search for unmatchable list
 * names and the table of near-miss texts.
 */
#include "counting/vote_audit.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/records.h"
#include "tests/support/hand_made_day.h"

namespace {

// One row for each post of thread 0. The defaults are expectations too: a post rejected for
// another reason, or valid, must still show no time fault and kOverTotal.
struct ExpectedVerdict {
  int32_t number;  // the post number the page writes
  VoteVerdict verdict;
  TimeFault timeFault = TimeFault::kNone;
  int32_t overGroup = kOverTotal;
  int32_t firstNumber = 0;  // kRepeatedCode: the number of the first use in thread 0
};

// Shows that asking for an audit changes no counter and no name's votes; tallyTime is left out
// because it comes from the clock at the end of each count.
void ExpectSameCount(const TallyResult& a, const TallyResult& b) {
  EXPECT_EQ(a.totalVotes, b.totalVotes);
  EXPECT_EQ(a.invalidTimeVotes, b.invalidTimeVotes);
  EXPECT_EQ(a.repeatedCodeVotes, b.repeatedCodeVotes);
  EXPECT_EQ(a.tooManyNamesVotes, b.tooManyNamesVotes);
  EXPECT_EQ(a.validVotes, b.validVotes);
  EXPECT_EQ(a.votesByName, b.votesByName);
}

// Counts the same cache without and with an audit, then checks the audited count in full. The four
// outcomes add up to the total: 3 + 1 + 1 + 9 = 14.
TEST(VoteAuditTest, HandMadeDayGivesEveryVerdictFieldByField) {
  const ThreadCache cache = handmade::Cache();
  const CounterOptions options = handmade::Options();
  TallyResult plain, audited;
  cache.Tally(plain, options, LocalTimeNow);
  VoteAudit audit;
  cache.Tally(audited, options, LocalTimeNow, &audit);
  ExpectSameCount(plain, audited);
  EXPECT_EQ(audited.totalVotes, 14);
  EXPECT_EQ(audited.invalidTimeVotes, 3);
  EXPECT_EQ(audited.repeatedCodeVotes, 1);
  EXPECT_EQ(audited.tooManyNamesVotes, 1);
  EXPECT_EQ(audited.validVotes, 9);

  // Threads: counted in the order of their last post; the two others skipped.
  ASSERT_EQ(audit.Threads().size(), 3u);
  EXPECT_EQ(audit.Threads()[0].status, ThreadStatus::kCounted);
  EXPECT_EQ(audit.Threads()[1].status, ThreadStatus::kNotLoaded);
  EXPECT_EQ(audit.Threads()[2].status, ThreadStatus::kBeforeWindow);
  // The order lists every thread with posts, as Tally sorts them before it decides which to skip.
  // Thread 0 thus has position 2 although it is the only one counted.
  EXPECT_EQ(audit.CountingOrder(), (std::vector<uint32_t>{2, 1, 0}));
  EXPECT_EQ(audit.Threads()[0].countOrder, 2);
  EXPECT_EQ(audit.Threads()[2].countOrder, 0);

  // Rows follow the posts of thread 0. No post has number 7, so number and index drift apart
  // there: the row at index 6 is post number 8. In the row of number 6, overGroup 0 means the
  // first group of the list went over.
  const ExpectedVerdict expected[] = {
      {1, VoteVerdict::kValid},
      {2, VoteVerdict::kRepeatedCode, TimeFault::kNone, kOverTotal, 1},
      {3, VoteVerdict::kInvalidTime, TimeFault::kBeforeWindow},
      {4, VoteVerdict::kInvalidTime, TimeFault::kAfterWindow},
      {5, VoteVerdict::kInvalidTime, TimeFault::kOtherDay},
      {6, VoteVerdict::kTooManyNames, TimeFault::kNone, 0},
      {8, VoteVerdict::kValid},
      {9, VoteVerdict::kValid},
      {10, VoteVerdict::kValid},
      {11, VoteVerdict::kValid},
      {12, VoteVerdict::kValid},
      {13, VoteVerdict::kValid},
      {14, VoteVerdict::kValid},
      {15, VoteVerdict::kValid},
  };
  const std::vector<PostVerdict>& posts = audit.Posts();
  ASSERT_EQ(posts.size(), std::size(expected));
  for (size_t i = 0; i < posts.size(); ++i) {
    const ExpectedVerdict& e = expected[i];
    SCOPED_TRACE("post " + std::to_string(e.number));
    EXPECT_EQ(posts[i].thread, 0u);
    // An index within its thread, which equals i only because no other thread's posts are counted
    // here.
    EXPECT_EQ(posts[i].post, i);
    EXPECT_EQ(cache.threads[0].posts[posts[i].post].number, e.number);
    EXPECT_EQ(posts[i].verdict, e.verdict);
    EXPECT_EQ(posts[i].timeFault, e.timeFault);
    // The counter reuses one PostVerdict for a whole thread, so this also shows that the group
    // from post number 6 does not leak into the posts after it.
    EXPECT_EQ(posts[i].overGroup, e.overGroup);
    if (e.verdict == VoteVerdict::kRepeatedCode) {
      ASSERT_EQ(posts[i].firstThread, 0u);
      EXPECT_EQ(cache.threads[0].posts[posts[i].firstPost].number, e.firstNumber);
    } else {
      // The first use is filled in on a copy of the verdict, so the post after a repeated code
      // must be back to kNoPost.
      EXPECT_EQ(posts[i].firstThread, kNoPost);
    }
  }
}

TEST(VoteAuditTest, WithoutTheListTheTotalGoesOverAndCodesRepeatAcrossThreads) {
  ThreadCache cache = handmade::Cache();
  // Thread 1 loaded now: its last post (09:00) is earlier than thread 0's, so
  // it counts first; give it thread 0's first code.
  cache.threads[1].loaded = true;
  cache.threads[1].posts[0].code = handmade::kCodeA;
  CounterOptions options = handmade::Options();
  // Without the list only the total number of names is judged, so a vote over the limit reports
  // kOverTotal instead of a group.
  options.useNameList = false;
  TallyResult result;
  VoteAudit audit;
  cache.Tally(result, options, LocalTimeNow, &audit);
  EXPECT_EQ(audit.Threads()[1].status, ThreadStatus::kCounted);
  const std::vector<PostVerdict>& posts = audit.Posts();
  // One post of thread 1 and then the 14 of thread 0, so from index 1 on, posts[i] is the post of
  // thread 0 at index i - 1. Thread 2 is still skipped.
  ASSERT_EQ(posts.size(), 15u);
  EXPECT_EQ(posts[0].thread, 1u);
  EXPECT_EQ(posts[0].verdict, VoteVerdict::kValid);
  EXPECT_EQ(posts[1].verdict, VoteVerdict::kRepeatedCode);  // thread 0, post 1
  EXPECT_EQ(posts[1].firstThread, 1u);
  EXPECT_EQ(posts[1].firstPost, 0u);
  EXPECT_EQ(posts[6].verdict, VoteVerdict::kTooManyNames);  // thread 0, post 6
  EXPECT_EQ(posts[6].overGroup, kOverTotal);
}

// Had Start not emptied the vectors, the second count would leave 28 posts instead of 14.
TEST(VoteAuditTest, AFreshAuditReplacesTheLastOne) {
  const ThreadCache cache = handmade::Cache();
  TallyResult result;
  VoteAudit audit;
  cache.Tally(result, handmade::Options(), LocalTimeNow, &audit);
  cache.Tally(result, handmade::Options(), LocalTimeNow, &audit);
  EXPECT_EQ(audit.Posts().size(), 14u);
  EXPECT_EQ(audit.Posts()[1].firstPost, 0u);
}

// Readers tell names apart by the count's numbers alone, so two names share
// a number exactly when their bytes are equal, with the list and without it,
// and a second count over the same audit starts the numbers afresh.
TEST(VoteAuditTest, EachValidVoteNamesItsNamesByOneNumberPerText) {
  for (const bool useList : {true, false}) {
    SCOPED_TRACE(useList ? "with the list" : "without the list");
    const ThreadCache cache = handmade::Cache();
    CounterOptions options = handmade::Options();
    options.useNameList = useList;
    TallyResult result;
    VoteAudit audit;
    cache.Tally(result, options, LocalTimeNow, &audit);
    cache.Tally(result, options, LocalTimeNow, &audit);
    // ValidVotes comes from the starts kept by RecordNames and validVotes from the counter, so a
    // valid vote recorded without its names would show here.
    ASSERT_EQ(audit.ValidVotes(), static_cast<size_t>(result.validVotes));
    std::vector<std::pair<std::string_view, uint32_t>> named;  // every name of every valid vote
    size_t k = 0;
    for (const PostVerdict& verdict : audit.Posts()) {
      if (verdict.verdict != VoteVerdict::kValid) continue;
      const NameList& names = cache.threads[verdict.thread].posts[verdict.post].names;
      // k moves on for valid verdicts only, since the other posts have no entry among the name
      // numbers.
      const std::span<const uint32_t> numbers = audit.NamesOfValidVote(k++);
      ASSERT_EQ(numbers.size(), names.size());
      size_t n = 0;
      for (const std::string_view name : names) named.emplace_back(name, numbers[n++]);
    }
    // With too few names the comparison below would pass without proving much.
    ASSERT_GT(named.size(), 2u);
    // Comparing every pair checks both directions: equal texts share a number, and different texts
    // never do, even across votes.
    for (const auto& [name, number] : named) {
      for (const auto& [other, otherNumber] : named) {
        EXPECT_EQ(name == other, number == otherNumber) << name << " / " << other;
      }
    }
  }
}

TEST(VoteAuditTest, ListNamesWithNbspCannotBeMatched) {
  const std::vector<NearMiss> found = UnmatchableListNames(handmade::Options());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, NearMissKind::kUnmatchableListName);
  // The excerpt equals the whole listed name, so this one is short enough not to be cut.
  EXPECT_EQ(found[0].excerpt, handmade::kNbspListed);
  CounterOptions notLoaded = handmade::Options();
  // The groups are still filled; the flag alone must stop the search.
  notLoaded.nameListLoaded = false;
  EXPECT_TRUE(UnmatchableListNames(notLoaded).empty());
}

// Walks the enum by value, which relies on kinds numbered from 0 without gaps and on
// kUnmatchableListName being the last. A kind added after it is tested only once this bound moves.
TEST(VoteAuditTest, EveryKindHasANameAndAnExplanation) {
  for (int k = 0; k <= static_cast<int>(NearMissKind::kUnmatchableListName); ++k) {
    const auto kind = static_cast<NearMissKind>(k);
    EXPECT_FALSE(NearMissKindName(kind).empty()) << k;
    EXPECT_FALSE(NearMissExplanation(kind).empty()) << k;
    // Distinct names also reveal a kind without a row in the table, because TextOf would give it
    // the first row's name, the same as that of kBracketsWithoutCode.
    for (int other = 0; other < k; ++other) {
      EXPECT_NE(NearMissKindName(kind), NearMissKindName(static_cast<NearMissKind>(other)));
    }
  }
}

}  // namespace
