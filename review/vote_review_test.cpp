// Each signal and counter-signal on a small hand-made day, the clusters' ids
// and levels, dismissed clusters, and the cleaned count against a plain count.
#include "review/vote_review.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/review_test_day.h"

namespace {

using review_test::Day;
using review_test::Review;
using review_test::Vote;

// Vote times are in seconds: 10 * kHour + 120 * i is ten hours in, then one vote every two
// minutes.
constexpr int kHour = 3600;

// For a failure's message: every cluster with its signals.
std::string Describe(const review_test::Reviewed& r) {
  std::string text;
  for (const ReviewCluster& c : r.review.clusters) {
    text += c.id + " " + std::string(ReviewLevelName(c.level)) + " (" +
            std::to_string(c.votes.size()) + " votes)\n";
    for (const ReviewSignal& s : c.signals) text += "  " + s.key + ": " + s.evidence + "\n";
  }
  return text;
}

// Whether any cluster stands at level or above.
bool AnyClusterAtOrAbove(const review_test::Reviewed& r, ReviewLevel level) {
  // Relies on ReviewLevel being declared from watch up to high. A review without clusters gives
  // false.
  return std::any_of(r.review.clusters.begin(), r.review.clusters.end(),
                     [&](const ReviewCluster& c) { return c.level >= level; });
}

TEST(VoteReviewTest, HonestBackgroundAloneGivesNothingAtSuspicious) {
  Day day;
  day.Background(600);
  const auto r = Review(day);
  // Clusters at watch are allowed here; they stay below the cleaning level, so the tally by name
  // must come out unchanged.
  EXPECT_FALSE(AnyClusterAtOrAbove(r, ReviewLevel::kSuspicious));
  EXPECT_EQ(r.review.cleaned.removedVotes, 0);
  EXPECT_EQ(r.review.cleaned.result.votesByName, r.result.votesByName);
}

TEST(VoteReviewTest, OneBoardIdOnSeveralCodesAndItsSharedNetworkLookalike) {
  Day day;
  day.Background(400);
  for (int i = 0; i < 4; ++i) day.Add({10 * kHour + 120 * i, "Cheat0001", {3}, "", "", i % 2});
  for (int i = 0; i < 3; ++i) {
    Vote v{16 * kHour + 60 * i, "Named001", {8}, "", ""};
    v.nameField = "fan";
    day.Add(v);
  }
  // Five people behind one address, hours apart, each with a ballot of their own.
  for (int i = 0; i < 5; ++i) day.Add({2 * kHour + 4 * kHour * i, "Shared01", {5 + i}, "", ""});
  const auto r = Review(day);
  const ReviewCluster* cheat = r.Cluster("id-Cheat0001");
  ASSERT_NE(cheat, nullptr);
  EXPECT_EQ(cheat->level, ReviewLevel::kHigh);
  EXPECT_EQ(cheat->votes.size(), 4u);
  EXPECT_EQ(cheat->signals.front().kind, SignalKind::kOneIdentity);
  EXPECT_NE(cheat->signals.front().evidence.find("Board ID Cheat0001 is on 4 valid votes"),
            std::string::npos)
      << cheat->signals.front().evidence;
  EXPECT_NE(cheat->signals.front().evidence.find("under the board's default name"),
            std::string::npos)
      << cheat->signals.front().evidence;
  const ReviewCluster* named = r.Cluster("id-Named001");
  ASSERT_NE(named, nullptr);
  EXPECT_NE(named->signals.front().evidence.find("All are posted under one chosen name."),
            std::string::npos)
      << named->signals.front().evidence;
  // No cluster at all passes as well as one at watch: the counter-signal may lower the strength to
  // below 0.5 or to below 0.25, where no level is reached.
  const ReviewCluster* shared = r.Cluster("id-Shared01");
  EXPECT_TRUE(shared == nullptr || shared->level < ReviewLevel::kSuspicious);
  // The 4 votes of Cheat0001 and the 3 of Named001 go, while the five of Shared01 stay. As the
  // default cleaning level is high, this also needs Named001 to stand at high.
  EXPECT_EQ(r.review.cleaned.removedVotes, 4 + 3);
}

TEST(VoteReviewTest, OneTripOnSeveralCodes) {
  Day day;
  day.Background(300);
  for (int i = 0; i < 3; ++i) {
    Vote v{15 * kHour + 300 * i, "", {4}, "", ""};
    // The trip at the end of the name field is what joins these votes, and the cluster's key is
    // built from it. The last hex escape ends at the T because T is no hex digit; a trip that
    // began with a digit or with A to F would be read as part of the escape.
    v.nameField = "\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1\x81\x9FTRIPTRIP";
    day.Add(v);
  }
  const auto r = Review(day);
  const ReviewCluster* trip = r.Cluster("trip-TRIPTRIP");
  ASSERT_NE(trip, nullptr);
  EXPECT_GE(trip->level, ReviewLevel::kSuspicious);
  EXPECT_EQ(trip->votes.size(), 3u);
  // The name field without its trip is the board's default name.
  EXPECT_NE(trip->signals.front().evidence.find("under the board's default name"),
            std::string::npos)
      << trip->signals.front().evidence;
}

TEST(VoteReviewTest, BurstOfOneNameAndTheBroadcastThatLooksLikeIt) {
  Day day;
  day.Background(600);
  // 25 votes, 18 seconds apart, span 24 * 18 = 432 seconds, a little over seven minutes.
  for (int i = 0; i < 25; ++i) day.Add({9 * kHour + 18 * i, "", {7}, "", ""});
  // A broadcast moment: many people at once, for many names, as varied as the day.
  Day broadcast(11);
  broadcast.Background(600);
  review_test::Lcg random{99};
  static const char* kWords[] = {"", "", "", "yoroshiku", "ganbare", "(^^)", "onegai"};
  for (int i = 0; i < 200; ++i) {
    // 200 votes within 600 seconds are one every 3 seconds on average, denser than the burst above
    // with one every 18, so density alone must not make a strong burst.
    Vote v{18 * kHour + static_cast<int>(random.Next(600)), "", {}, kWords[random.Next(7)], ""};
    // Seven draws in ten give a ballot of one name; the others give 1 + 1 + (0 or 1), so two or
    // three names.
    const int n = 1 + static_cast<int>(random.Next(10) < 7 ? 0 : 1 + random.Next(2));
    for (int k = 0; k < n; ++k) v.names.push_back(1 + static_cast<int>(random.Next(20)));
    v.layout = static_cast<int>(random.Next(2));
    broadcast.Add(v);
  }
  const auto r = Review(day);
  const ReviewCluster* found = r.ClusterOf(SignalKind::kBurst);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->level, ReviewLevel::kHigh);
  EXPECT_GE(found->votes.size(), 25u);
  // rfind from position 0 can match only at the start, so this is a test for the prefix; what
  // follows it in the id is left open.
  EXPECT_EQ(found->id.rfind("burst-", 0), 0u) << found->id;

  const auto b = Review(broadcast);
  EXPECT_FALSE(AnyClusterAtOrAbove(b, ReviewLevel::kSuspicious)) << Describe(b);
  // Bursts of the broadcast that stay at watch say why they are no more.
  for (const ReviewCluster& c : b.review.clusters) {
    for (const ReviewSignal& s : c.signals) {
      // Other kinds carry other evidence, so only bursts are held to the broadcast sentence. A day
      // on which no burst reaches watch satisfies the loop too.
      if (s.kind != SignalKind::kBurst) continue;
      EXPECT_NE(s.evidence.find("a broadcast moment looks like this"), std::string::npos)
          << s.evidence;
    }
  }
}

TEST(VoteReviewTest, SameRareBallotAndBodyButNotTheFavouriteAlone) {
  Day day;
  day.Background(500);
  // The 1700 * (i % 3) makes the gaps uneven (8900, 8900, 3800 seconds, and so on), so that the
  // votes are joined by their ballot and body and not by a steady interval.
  for (int i = 0; i < 8; ++i) {
    day.Add({2 * kHour + 2 * kHour * i + 1700 * (i % 3),
             "",
             {11, 2, 17},
             "minna de ganbarou (^^)",
             ""});
  }
  // Many people for the favourite alone, as the form lays it out.
  review_test::Lcg random{5};
  // The times are spread from hour 1 to hour 23, so these 120 votes share a ballot but no moment.
  for (int i = 0; i < 120; ++i) {
    day.Add({3600 + static_cast<int>(random.Next(22 * 3600)), "", {1}, "", ""});
  }
  const auto r = Review(day);
  const ReviewCluster* ring = r.ClusterOf(SignalKind::kSameBallot);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->level, ReviewLevel::kHigh);
  EXPECT_EQ(ring->votes.size(), 8u);
  EXPECT_EQ(ring->id.rfind("ballot-", 0), 0u);
  // Nothing else stands at suspicious: the favourite's many votes are no pattern.
  for (const ReviewCluster& c : r.review.clusters) {
    // Compares addresses, as ring points into the same vector. c must stay a reference: a copy
    // would have its own address, and the ring would then fail the check meant for the others.
    if (&c != ring) {
      EXPECT_LT(c.level, ReviewLevel::kSuspicious) << Describe(r);
    }
  }
}

TEST(VoteReviewTest, ClockworkBallot) {
  Day day;
  day.Background(500);
  // The i % 2 in the time makes the gaps alternate between 301 and 299 seconds, so the finder has
  // to bear a second of jitter and still report 5 minutes.
  for (int i = 0; i < 8; ++i) day.Add({6 * kHour + 300 * i + (i % 2), "", {13, 4}, "", "", i % 2});
  const auto r = Review(day);
  const ReviewCluster* clock = r.ClusterOf(SignalKind::kClockwork);
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->level, ReviewLevel::kHigh);
  EXPECT_EQ(clock->votes.size(), 8u);
  EXPECT_NE(clock->signals.front().evidence.find("came one every 5 minutes"), std::string::npos)
      << clock->signals.front().evidence;
}

TEST(VoteReviewTest, CodesOfOneGeneratorByPrefixAndByShape) {
  Day day;
  day.Background(500);
  for (int i = 0; i < 6; ++i) {
    // Each of the six votes names someone else (2 to 7), so the ballots do not join them; their
    // codes do, running from QWERTYUIO-000100 to QWERTYUIO-000105.
    day.Add({8 * kHour + 900 * i, "", {2 + i}, "", "QWERTYUIO-00010" + std::to_string(i)});
  }
  for (int i = 0; i < 12; ++i) {
    // 4100000 + 7 * i ends at 4100077 and so keeps seven digits. Every code is then 7 digits, a
    // dash and 8 digits, 16 characters in all, while the ballots go round names 3 to 7.
    day.Add(
        {14 * kHour + 700 * i, "", {3 + i % 5}, "", std::to_string(4100000 + 7 * i) + "-12345678"});
  }
  const auto r = Review(day);
  // The run's codes are of an odd shape as well: one cluster, both signals.
  const ReviewCluster* prefix = r.ClusterWithSignal("prefix-QWERTYUI");
  ASSERT_NE(prefix, nullptr) << Describe(r);
  EXPECT_GE(prefix->level, ReviewLevel::kSuspicious);
  EXPECT_EQ(prefix->votes.size(), 6u);
  const ReviewCluster* digits = r.ClusterWithSignal("shape-16-7-d");
  ASSERT_NE(digits, nullptr) << Describe(r);
  EXPECT_GE(digits->level, ReviewLevel::kSuspicious);
  EXPECT_EQ(digits->votes.size(), 12u);
  EXPECT_NE(digits->signals.front().evidence.find("digits only"), std::string::npos);
}

TEST(VoteReviewTest, ClusterKeepsItsIdWhenARecountAddsVotes) {
  Day day;
  day.Background(400);
  for (int i = 0; i < 4; ++i) day.Add({10 * kHour + 120 * i, "Cheat0001", {3}, "", ""});
  for (int i = 0; i < 8; ++i)
    day.Add({2 * kHour + 2 * kHour * i, "", {11, 2, 17}, "sono mama", ""});
  const auto before = Review(day);
  // Both patterns grow after the first review: three more votes on the same board ID, and below
  // them a ninth copy of the rare ballot.
  for (int i = 0; i < 3; ++i) day.Add({11 * kHour + 60 * i, "Cheat0001", {3}, "", ""});
  day.Add({21 * kHour, "", {11, 2, 17}, "sono mama", ""});
  day.Background(50);
  const auto after = Review(day);
  for (const ReviewCluster& c : before.review.clusters) {
    // Watch clusters are left out, since nothing here was added to make them last or grow when the
    // background changes.
    if (c.level < ReviewLevel::kSuspicious) continue;
    const ReviewCluster* again = after.Cluster(c.id);
    ASSERT_NE(again, nullptr) << c.id;
    // Strictly more votes are asked of each cluster kept, so the first review must have nothing at
    // suspicious besides the patterns that were added to.
    EXPECT_GT(again->votes.size(), c.votes.size()) << c.id;
  }
  // The loop passes when it has nothing to compare, so the ID's cluster is asked for by name as
  // well.
  ASSERT_NE(after.Cluster("id-Cheat0001"), nullptr);
}

// The clusters of kind at suspicious or above.
std::vector<const ReviewCluster*> FlaggedOf(const review_test::Reviewed& r, SignalKind kind) {
  std::vector<const ReviewCluster*> found;
  for (const ReviewCluster& c : r.review.clusters) {
    if (c.level < ReviewLevel::kSuspicious) continue;
    for (const ReviewSignal& s : c.signals) {
      if (s.kind == kind) {
        found.push_back(&c);
        break;
      }
    }
  }
  return found;
}

// The whole board triples for an evening hour, every name alike: each name's
// rate rises, no name's share does, so no name is one person.
TEST(VoteReviewTest, ABoardWideRiseFlagsNoOne) {
  Day day;
  day.Background(600);
  review_test::Lcg random{11};
  for (int i = 0; i < 300; ++i) {
    Vote v{20 * kHour + static_cast<int>(random.Next(kHour)), "", {}, "", ""};
    v.names.push_back(1 + static_cast<int>(random.Next(20)));
    day.Add(v);
  }
  const auto r = Review(day);
  EXPECT_FALSE(AnyClusterAtOrAbove(r, ReviewLevel::kSuspicious)) << Describe(r);
}

// A ring pushes one name in 20 minutes and pays four decoy names to rise
// with it, on a busy board whose traffic those votes raise by a fraction: no
// broadcast moment, and the evidence names the decoys and both rates.
TEST(VoteReviewTest, DecoysDoNotBuyABroadcast) {
  Day day;
  day.Background(600);
  day.Chatter(9000);
  const int from = 14 * kHour;
  review_test::Lcg random{13};
  for (int i = 0; i < 14; ++i) {
    day.Add({from + static_cast<int>(random.Next(1200)), "", {100}, "", ""});
  }
  for (int decoy = 101; decoy <= 104; ++decoy) {
    for (int i = 0; i < 6; ++i) {
      day.Add({from + static_cast<int>(random.Next(1200)), "", {decoy}, "", ""});
    }
  }
  const auto r = Review(day);
  EXPECT_EQ(r.cache.threads[0].chatterSeconds.size(), 9000u);
  const ReviewCluster* ring = nullptr;
  for (const ReviewCluster* c : FlaggedOf(r, SignalKind::kBurst)) {
    if (c->signals.back().evidence.rfind("<<name100", 0) == 0) ring = c;
  }
  ASSERT_NE(ring, nullptr) << Describe(r);
  const std::string& evidence = ring->signals.back().evidence;
  EXPECT_NE(evidence.find("no broadcast moment"), std::string::npos) << evidence;
  EXPECT_NE(evidence.find("name101"), std::string::npos) << evidence;
  EXPECT_NE(evidence.find("posts a minute apart from"), std::string::npos) << evidence;
  EXPECT_GE(ring->votes.size(), 14u);
}

// A ring's ballots hold its three names in a shuffled order with other names
// beside them, hours apart, each by a poster of its own: only the names it
// shares give it away. Same ballot takes no part: the sets differ.
TEST(VoteReviewTest, ASpreadRingIsFoundByTheNamesItShares) {
  Day day;
  day.Background(600);
  review_test::Lcg random{17};
  std::vector<int> ring;
  for (int i = 0; i < 20; ++i) {
    Vote v{3600 + static_cast<int>(random.Next(22 * kHour)), "", {100, 101, 102}, "", ""};
    for (uint32_t extra = random.Next(3); extra > 0; --extra) {
      v.names.push_back(1 + static_cast<int>(random.Next(20)));
    }
    for (size_t k = v.names.size(); k > 1; --k) {
      std::swap(v.names[k - 1], v.names[random.Next(static_cast<uint32_t>(k))]);
    }
    v.layout = i % 2;
    ring.push_back(day.Add(v));
  }
  const auto r = Review(day);
  const std::vector<const ReviewCluster*> together = FlaggedOf(r, SignalKind::kTogether);
  ASSERT_EQ(together.size(), 1u) << Describe(r);
  EXPECT_EQ(together[0]->id.rfind("together-", 0), 0u) << together[0]->id;
  EXPECT_EQ(together[0]->votes.size(), 20u);
  EXPECT_NE(together[0]->signals.front().evidence.find("name100"), std::string::npos);
  EXPECT_TRUE(FlaggedOf(r, SignalKind::kSameBallot).empty()) << Describe(r);
}

// Those who vote for several names choose among the day's favourites more
// than those who vote for one: the favourites meet on many ballots, as the
// ballots of their size give, and that is no ring.
TEST(VoteReviewTest, FavouritesMeetingOnLongBallotsAreNoRing) {
  Day day;
  review_test::Lcg random{23};
  for (int i = 0; i < 900; ++i) {
    Vote v{3600 + static_cast<int>(random.Next(22 * kHour)), "", {}, "", ""};
    if (random.Next(10) < 7) {
      v.names.push_back(100 + static_cast<int>(random.Next(30)));
    } else {
      // Three or four of the six favourites.
      const int n = 3 + static_cast<int>(random.Next(2));
      while (static_cast<int>(v.names.size()) < n) {
        const int name = 100 + static_cast<int>(random.Next(6));
        if (std::find(v.names.begin(), v.names.end(), name) == v.names.end()) {
          v.names.push_back(name);
        }
      }
    }
    day.Add(v);
  }
  const auto r = Review(day);
  EXPECT_TRUE(FlaggedOf(r, SignalKind::kTogether).empty()) << Describe(r);
}

// Fans of one work vote its names together all day: no ring. The same
// ballot in any order, with a name repeated, is still one ballot.
TEST(VoteReviewTest, OneWorksNamesTogetherAreLeftAloneAndBallotsAreSets) {
  Day day;
  day.Background(600);
  for (int i = 0; i < 30; ++i) day.Add({3600 + 2500 * i, "", {3, 5}, "", ""});
  const auto fans = Review(day);
  EXPECT_TRUE(FlaggedOf(fans, SignalKind::kTogether).empty()) << Describe(fans);

  const std::vector<std::vector<int>> orders = {
      {110, 111, 112}, {112, 110, 111}, {111, 112, 110, 110}, {110, 112, 111},
      {112, 111, 110}, {111, 110, 112}, {110, 111, 112},      {112, 112, 110, 111}};
  for (size_t i = 0; i < orders.size(); ++i) {
    day.Add({2 * kHour + 2 * kHour * static_cast<int>(i), "", orders[i], "minna de (^^)", ""});
  }
  const auto r = Review(day);
  const std::vector<const ReviewCluster*> same = FlaggedOf(r, SignalKind::kSameBallot);
  ASSERT_EQ(same.size(), 1u) << Describe(r);
  EXPECT_EQ(same[0]->votes.size(), orders.size());
  EXPECT_NE(same[0]->signals.front().evidence.find("the same names, in any order"),
            std::string::npos);
}

// A burst spans its whole stretch, and a recount that only lengthens the
// stretch keeps its id: it is named by its densest five minutes.
TEST(VoteReviewTest, ABurstSpansItsStretchAndKeepsItsIdWhenItGrows) {
  Day day;
  day.Background(600);
  for (int i = 0; i < 20; ++i) day.Add({12 * kHour + 15 * i, "", {100}, "", ""});
  // (At uneven gaps: even ones would be clockwork.)
  for (int i = 0; i < 8; ++i)
    day.Add({12 * kHour + 300 + 120 * i + i * 37 % 50, "", {100}, "", ""});
  const auto before = Review(day);
  const std::vector<const ReviewCluster*> burst = FlaggedOf(before, SignalKind::kBurst);
  ASSERT_EQ(burst.size(), 1u) << Describe(before);
  EXPECT_EQ(burst[0]->votes.size(), 28u) << Describe(before);
  for (int i = 0; i < 8; ++i)
    day.Add({12 * kHour + 1300 + 100 * i + i * 41 % 60, "", {100}, "", ""});
  const auto after = Review(day);
  const ReviewCluster* again = after.Cluster(burst[0]->id);
  ASSERT_NE(again, nullptr) << burst[0]->id << "\n" << Describe(after);
  EXPECT_EQ(again->votes.size(), 36u);
}

TEST(VoteReviewTest, DismissedClusterKeepsItsPlaceAndItsVotes) {
  Day day;
  day.Background(400);
  for (int i = 0; i < 4; ++i) day.Add({10 * kHour + 120 * i, "Cheat0001", {3}, "", ""});
  for (int i = 0; i < 8; ++i) day.Add({6 * kHour + 300 * i, "", {13, 4}, "", ""});
  const auto plain = Review(day);
  ReviewSettings settings;
  settings.dismissed = {"id-Cheat0001"};
  const auto dismissed = Review(day, settings);
  // Must stop the test on a mismatch, because the loop indexes both lists with one i. Equal ids at
  // each index show that dismissing does not reorder the clusters.
  ASSERT_EQ(dismissed.review.clusters.size(), plain.review.clusters.size());
  for (size_t i = 0; i < plain.review.clusters.size(); ++i) {
    EXPECT_EQ(dismissed.review.clusters[i].id, plain.review.clusters[i].id);
    EXPECT_EQ(dismissed.review.clusters[i].dismissed,
              plain.review.clusters[i].id == "id-Cheat0001");
  }
  // Only the four votes of Cheat0001 return to the count; what the plain review removes for other
  // clusters stays removed.
  EXPECT_EQ(dismissed.review.cleaned.removedVotes, plain.review.cleaned.removedVotes - 4);
}

TEST(VoteReviewTest, CleanLevelSuspiciousWidensTheCleanedCount) {
  Day day;
  day.Background(400);
  // Two codes on one ID, minutes apart: suspicious, not high.
  for (int i = 0; i < 2; ++i) day.Add({10 * kHour + 120 * i, "Twice001", {3}, "", ""});
  // The day is reviewed twice and only the cleaning level differs, so the change from 0 to 2
  // removed votes comes from that setting alone.
  const auto high = Review(day);
  ReviewSettings settings;
  settings.cleanLevel = ReviewLevel::kSuspicious;
  const auto suspicious = Review(day, settings);
  const ReviewCluster* twice = high.Cluster("id-Twice001");
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->level, ReviewLevel::kSuspicious);
  EXPECT_EQ(high.review.cleaned.removedVotes, 0);
  EXPECT_EQ(suspicious.review.cleanLevel, ReviewLevel::kSuspicious);
  EXPECT_EQ(suspicious.review.cleaned.removedVotes, 2);
}

// The cleaned count is the official one with the removed votes taken out:
// the same as a plain count of the day without those posts, where no removed
// post's code comes again.
TEST(VoteReviewTest, CleanedCountEqualsAPlainCountWithoutTheRemovedPosts) {
  Day day;
  day.Background(500);
  for (int i = 0; i < 5; ++i) day.Add({10 * kHour + 120 * i, "Cheat0001", {3, 9}, "", ""});
  for (int i = 0; i < 8; ++i) day.Add({6 * kHour + 300 * i, "", {13, 4}, "", ""});
  const auto r = Review(day);
  ASSERT_GT(r.review.cleaned.removedVotes, 0);
  std::set<std::string> removedCodes;
  for (const uint32_t v : r.review.cleaned.removed) {
    const PostVerdict& verdict = r.audit.Posts()[v];
    removedCodes.insert(
        std::string(r.cache.threads[verdict.thread].posts[verdict.post].code.view()));
  }
  ThreadCache without = r.cache;
  std::erase_if(without.threads[0].posts, [&](const PostRecord& p) {
    return removedCodes.count(std::string(p.code.view())) > 0;
  });
  TallyResult plain;
  without.Tally(plain, r.options, LocalTimeNow);
  const TallyResult& cleaned = r.review.cleaned.result;
  EXPECT_EQ(cleaned.validVotes, plain.validVotes);
  EXPECT_EQ(cleaned.votesByName, plain.votesByName);
  EXPECT_EQ(cleaned.validVotes, r.result.validVotes - r.review.cleaned.removedVotes);
  EXPECT_EQ(cleaned.totalVotes, r.result.totalVotes);
  EXPECT_EQ(cleaned.repeatedCodeVotes, r.result.repeatedCodeVotes);
  EXPECT_EQ(cleaned.invalidTimeVotes, r.result.invalidTimeVotes);
  EXPECT_EQ(cleaned.tooManyNamesVotes, r.result.tooManyNamesVotes);
}

TEST(VoteReviewTest, LevelsAndNames) {
  ReviewLevel level;
  // 0.2 lies below the watch bound of 0.25, so level stays unset here; it is read only after the
  // asserted calls that follow, one strength within each band.
  EXPECT_FALSE(LevelOfStrength(0.2, &level));
  ASSERT_TRUE(LevelOfStrength(0.3, &level));
  EXPECT_EQ(ReviewLevelName(level), "watch");
  ASSERT_TRUE(LevelOfStrength(0.6, &level));
  EXPECT_EQ(ReviewLevelName(level), "suspicious");
  ASSERT_TRUE(LevelOfStrength(0.9, &level));
  EXPECT_EQ(ReviewLevelName(level), "high");
  EXPECT_EQ(SignalKindName(SignalKind::kCodeShape), "code-shape");
}

}  // namespace
