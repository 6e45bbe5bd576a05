// The counting rules of the ground truth, on small hand-made days.
#include "tools/board-sim/ground_truth.h"

#include <gtest/gtest.h>

#include <numeric>

namespace boardsim {
namespace {

// The code key makes this a vote: Chat leaves it unset, and such a post is expected to get
// kNotVote. A single default name stays within any limit of 1 or more, so tests of times and codes
// can ignore names.
SimPost Vote(DayTime t, std::string code, std::vector<std::string> names = {"<<a\x81\x97w>>"}) {
  SimPost post;
  post.time = t;
  post.codeKey = std::move(code);
  post.names = std::move(names);
  return post;
}

SimPost Chat(DayTime t) {
  SimPost post;
  post.time = t;
  return post;
}

SimThread Thread(std::vector<SimPost> posts, bool voteTitle = true) {
  SimThread thread;
  thread.voteTitle = voteTitle;
  thread.posts = std::move(posts);
  return thread;
}

// Fixes the contest date at 2006-03-05, the day whose window the times in these tests are judged
// against.
SimDay Day(std::vector<SimThread> threads, std::vector<SimGroup> groups = {}) {
  SimDay day;
  day.date = {2006, 3, 5};
  day.threads = std::move(threads);
  day.groups = std::move(groups);
  return day;
}

// With the list off, the limit applies to a post's names in total, so the days built without
// groups need no list.
constexpr CountConfig kPlain8{8, false};

// The window works in whole minutes: 23:00:59 still belongs to 23:00 and is valid, while 23:01:00
// starts the first minute outside. Noon of the next day fails as well, because the date counts and
// not just the clock time.
TEST(BoardSimTruthTest, WindowEdgesSecondsNeverMatter) {
  struct Case {
    DayTime time;
    Verdict expected;
  } cases[] = {
      {At(23, 59, 59, -1), Verdict::kInvalidTime},
      {At(0, 0, 0), Verdict::kInvalidTime},
      {At(0, 59, 59), Verdict::kInvalidTime},
      {At(1, 0, 0), Verdict::kValid},
      {At(12, 34, 56), Verdict::kValid},
      {At(23, 0, 0), Verdict::kValid},
      {At(23, 0, 59), Verdict::kValid},
      {At(23, 1, 0), Verdict::kInvalidTime},
      {At(12, 0, 0, 1), Verdict::kInvalidTime},
  };
  for (const Case& c : cases) {
    // The thread's last post, on the next day, keeps the thread counted.
    const SimDay day = Day({Thread({Vote(c.time, "[[x-1]]"), Vote(At(23, 59, 59, 1), "[[x-2]]")})});
    // The two posts carry different codes, so the first cannot fail as a repeat and its verdict
    // depends on its time alone.
    EXPECT_EQ(DeriveTruth(day, kPlain8).verdicts[0][0], c.expected) << "time " << c.time;
  }
}

TEST(BoardSimTruthTest, WalkStopsAfterFirstThreadBeforeTheWindow) {
  // Index order is latest last post first: counted, too old (read), never read.
  const SimDay day = Day({
      Thread({Vote(At(10, 0, 0), "[[old-1]]")}), Thread({Vote(At(0, 59, 59), "[[read-1]]")}),
      Thread({Vote(At(12, 0, 0, -1), "[[unread-1]]")}),
      Thread({Vote(At(11, 0, 0), "[[unread-1]]")}, false),  // not a vote thread
  });
  const Truth truth = DeriveTruth(day, kPlain8);
  EXPECT_EQ(truth.countedThreads, std::vector<size_t>{0});
  EXPECT_EQ(truth.totalVotes, 1);
  EXPECT_EQ(truth.validVotes, 1);
  // The verdicts cover every post of the day, so threads outside the count are still indexed and
  // hold kNotCounted. Thread 3 ends at 11:00, inside the window, and is left out for its voteTitle
  // alone.
  EXPECT_EQ(truth.verdicts[1][0], Verdict::kNotCounted);
  EXPECT_EQ(truth.verdicts[2][0], Verdict::kNotCounted);
  EXPECT_EQ(truth.verdicts[3][0], Verdict::kNotCounted);
}

TEST(BoardSimTruthTest, ThreadWithoutVotesNeverStopsTheWalk) {
  const SimDay day = Day({
      Thread({Chat(At(0, 10, 0))}),
      Thread({Vote(At(0, 5, 0), "[[a-1]]"), Vote(At(0, 8, 0), "[[a-2]]")}),
  });
  // Index: the chat-only vote thread (00:10) first, then the one whose last vote is 00:08.
  const Truth truth = DeriveTruth(day, kPlain8);
  // The threads end at 00:10 and 00:08, both before 01:00:00, so neither is counted and the two
  // votes do not reach the total.
  EXPECT_TRUE(truth.countedThreads.empty());
  EXPECT_EQ(truth.totalVotes, 0);
}

// A repeat depends on counting order, not on posting time. Thread 1 ends at 15:00 and is counted
// before thread 0, which ends at 20:00, so the 10:00 vote claims the code and the 09:00 vote
// becomes the repeat.
TEST(BoardSimTruthTest, CodesAreJudgedInTheThreadThatEndsFirst) {
  // Thread 0 ends later but holds the earlier post; thread 1 ends first.
  const SimDay day = Day({
      Thread({Vote(At(9, 0, 0), "[[same-code]]"), Vote(At(20, 0, 0), "[[other-1]]")}),
      Thread({Vote(At(10, 0, 0), "[[same-code]]"), Vote(At(15, 0, 0), "[[other-2]]")}),
  });
  const Truth truth = DeriveTruth(day, kPlain8);
  EXPECT_EQ(truth.countedThreads, (std::vector<size_t>{1, 0}));
  EXPECT_EQ(truth.verdicts[1][0], Verdict::kValid);
  EXPECT_EQ(truth.verdicts[0][0], Verdict::kRepeatedCode);
}

// A code is used up even by a vote that is then rejected. The 00:30 vote fails on time, yet c-1 at
// 02:00 is a repeat; three names break the limit of 2, yet c-2 at 04:00 is a repeat too. The total
// is 5 for six posts because the chat is no vote.
TEST(BoardSimTruthTest, RejectedFirstUseStillUsesTheCode) {
  const SimDay day = Day({Thread({
      Vote(At(0, 30, 0), "[[c-1]]"),
      Vote(At(2, 0, 0), "[[c-1]]"),
      Vote(At(3, 0, 0), "[[c-2]]", {"<<a>>", "<<b>>", "<<c>>"}),
      Vote(At(4, 0, 0), "[[c-2]]"),
      Chat(At(4, 30, 0)),
      Vote(At(5, 0, 0), "[[c-3]]"),
  })});
  const Truth truth = DeriveTruth(day, CountConfig{2, false});
  const std::vector<Verdict> expected = {Verdict::kInvalidTime,  Verdict::kRepeatedCode,
                                         Verdict::kTooManyNames, Verdict::kRepeatedCode,
                                         Verdict::kNotVote,      Verdict::kValid};
  EXPECT_EQ(truth.verdicts[0], expected);
  EXPECT_EQ(truth.totalVotes, 5);
}

// With the list on, names are counted per group and unlisted ones count nowhere, so x, y and z
// pass a limit of 1. The pair x2 and d fails because G2 holds both, giving 2 > 1. With the list
// off, a and d are simply two names.
TEST(BoardSimTruthTest, NameLimitPerGroupOrInTotal) {
  const std::vector<SimGroup> groups = {{"G1", {"a", "b", "c", "x2"}}, {"G2", {"d", "e", "x2"}}};
  struct Case {
    std::vector<std::string> names;
    CountConfig config;
    Verdict expected;
  } cases[] = {
      {{"<<a>>", "<<d>>"}, {1, true}, Verdict::kValid},
      {{"<<a>>", "<<b>>"}, {1, true}, Verdict::kTooManyNames},
      {{"<<x>>", "<<y>>", "<<z>>"}, {1, true}, Verdict::kValid},
      {{"<<x2>>", "<<d>>"}, {1, true}, Verdict::kTooManyNames},  // x2 counts in both groups
      {{"<<x2>>"}, {1, true}, Verdict::kValid},
      {{"<<a>>", "<<d>>"}, {1, false}, Verdict::kTooManyNames},
      {{"<<x>>", "<<y>>"}, {2, false}, Verdict::kValid},
      {{}, {0, false}, Verdict::kValid},
      {{"<<a>>"}, {0, false}, Verdict::kTooManyNames},
      {{}, {-1, false}, Verdict::kTooManyNames},
      {{"<<x>>"}, {-1, true}, Verdict::kTooManyNames},  // every group's count 0 > -1
  };
  for (const Case& c : cases) {
    // Each case gets a day of its own, so reusing one code never makes a repeat.
    const SimDay day = Day({Thread({Vote(At(12, 0, 0), "[[n-1]]", c.names)})}, groups);
    const Truth truth = DeriveTruth(day, c.config);
    EXPECT_EQ(truth.verdicts[0][0], c.expected)
        << c.names.size() << " names, limit " << c.config.maxNamesPerVote << ", list "
        << c.config.nameListApplies;
  }
}

TEST(BoardSimTruthTest, EqualLastPostTimesKeepTheExchangeSortOrder) {
  // Read order A, B, C with keys 2, 2, 1 is counted C, B, A: the code shared
  // by all three is valid in C, and B (counted second) repeats it.
  const SimDay day = Day({
      Thread({Vote(At(12, 0, 0), "[[k-A]]"), Vote(At(14, 0, 0), "[[last-A]]")}),
      Thread({Vote(At(13, 0, 0), "[[k-A]]"), Vote(At(14, 0, 0), "[[last-B]]")}),
      Thread({Vote(At(11, 0, 0), "[[k-A]]"), Vote(At(13, 30, 0), "[[last-C]]")}),
  });
  const Truth truth = DeriveTruth(day, kPlain8);
  // An exchange sort swaps A with C, giving C, B, A, and then leaves the equal pair alone. A
  // stable sort would give C, A, B, that is 2, 0, 1. This check alone tells the two apart, as A
  // and B are repeats of C in either order.
  EXPECT_EQ(truth.countedThreads, (std::vector<size_t>{2, 1, 0}));
  EXPECT_EQ(truth.verdicts[2][0], Verdict::kValid);
  EXPECT_EQ(truth.verdicts[1][0], Verdict::kRepeatedCode);
  EXPECT_EQ(truth.verdicts[0][0], Verdict::kRepeatedCode);
}

// Only valid votes add to votesByName. The first post gives a and b one vote each and the third
// gives a its second; the repeat at 03:00 and the late post at 23:30 add nothing, so their default
// name does not appear.
TEST(BoardSimTruthTest, CountersAddUpAndJsonHasTheAgreedShape) {
  const SimDay day = Day({Thread({
      Vote(At(2, 0, 0), "[[j-1]]", {"<<a>>", "<<b>>"}),
      Vote(At(3, 0, 0), "[[j-1]]"),
      Vote(At(4, 0, 0), "[[j-2]]", {"<<a>>"}),
      Vote(At(23, 30, 0), "[[j-3]]"),
  })});
  const Truth truth = DeriveTruth(day, CountConfig{3, false});
  const auto json = TruthToJson(truth);
  // Comparing the dumped text also pins the order of the fields, which ordered_json keeps as
  // inserted. The names are hexadecimal: 3c3c613e3e is "<<a>>". Raw bytes that are not UTF-8 would
  // make dump() throw.
  EXPECT_EQ(json.dump(),
            R"({"date":"2006/03/05","maxNamesPerVote":3,"nameListApplies":false,"totalVotes":4,)"
            R"("invalidTimeVotes":1,"repeatedCodeVotes":1,"tooManyNamesVotes":0,"validVotes":2,)"
            R"("votesByName":{"3c3c613e3e":2,"3c3c623e3e":1}})");
}

TEST(BoardSimTruthTest, DefaultLimitFollowsTheMonth) {
  EXPECT_EQ(DefaultMaxNamesPerVote({2006, 7, 31}), 8);
  EXPECT_EQ(DefaultMaxNamesPerVote({2006, 8, 1}), 1);
  // Bytes from 0x80 up must give exactly two digits each; a sign-extended char would print more.
  EXPECT_EQ(HexOf("<<\x81\x97>>"), "3c3c81973e3e");
}

}  // namespace
}  // namespace boardsim
