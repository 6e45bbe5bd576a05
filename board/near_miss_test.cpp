/*
 * Runs hand-written page lines through ThreadRecord::ParsePosts and checks the near misses the
 * thread then holds: their kinds, post numbers, order and excerpts. The first test instead takes a
 * ready cache from handmade::Cache() and reads its threads by index. The other parsing tests each
 * start from an empty ThreadRecord, so their counts come from their own lines alone. The last test
 * calls PostNumberOf directly.
 */
#include "board/near_miss.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "tests/support/hand_made_day.h"

namespace {

struct ExpectedMiss {
  NearMissKind kind;
  int32_t postNumber;
  // Compared as a prefix only, so the excerpt may run on into the rest of the post.
  std::string excerptStart;
};

TEST(NearMissTest, HandMadeDayHoldsEveryKindOnceInPageOrder) {
  const ThreadCache cache = handmade::Cache();
  const ThreadRecord& thread = cache.threads[0];
  const ExpectedMiss expected[] = {
      {NearMissKind::kBracketsWithoutCode, 7, "[[no code here]]"},
      {NearMissKind::kNameWithoutAtSign, 8, "[[NOATSIGN-0000001]]<br>&lt;&lt;sakura&gt;&gt;"},
      {NearMissKind::kNameBrokenByBreak, 9, "[[BROKENBY-BREAK01]]"},
      {NearMissKind::kNameUnclosed, 10, "[[UNCLOSED-0000001]]"},
      {NearMissKind::kNameFullWidthBrackets, 11, "[[FULLWIDT-H000001]]"},
      {NearMissKind::kNameUnescapedBrackets, 12, "[[UNESCAPE-D000001]]"},
      {NearMissKind::kPostTimeUnread, 13, "[[NOSECOND-S000001]]"},
      {NearMissKind::kShortCode, 14, handmade::kShortCode},
      {NearMissKind::kLongCode, 15, handmade::kLongCode},
  };
  // An ASSERT, because the loop indexes nearMisses by position and a shorter list would be read
  // past its end.
  ASSERT_EQ(thread.nearMisses.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(std::string(NearMissKindName(expected[i].kind)));
    EXPECT_EQ(thread.nearMisses[i].kind, expected[i].kind);
    EXPECT_EQ(thread.nearMisses[i].postNumber, expected[i].postNumber);
    EXPECT_EQ(thread.nearMisses[i].excerpt.substr(0, expected[i].excerptStart.size()),
              expected[i].excerptStart);
  }
  EXPECT_EQ(thread.nearMissesOmitted, 0);
  EXPECT_TRUE(cache.threads[1].nearMisses.empty());
  EXPECT_TRUE(cache.threads[2].nearMisses.empty());
}

// A post with a name of its own is read as a vote: writing beside the name
// that the rules reject is no near miss, nor a page's ordinary chatter.
TEST(NearMissTest, ReadVotesAndChatterAreNoNearMisses) {
  // Only the first line yields a post, hence the count of one below.
  const std::vector<std::string> lines = {
      handmade::Line(
          1, handmade::OnDay("10:00:00"),
          handmade::kCodeA + "<br>&lt;&lt;bare&gt;&gt;" + handmade::Vote(handmade::kSakura)),
      handmade::Line(2, handmade::OnDay("10:00:00"), "just talking &lt;&lt; about it"),
      "<p>[[ outside any post line ]]</p>",
  };
  ThreadRecord thread;
  thread.ParsePosts(lines);
  ASSERT_EQ(thread.posts.size(), 1u);
  EXPECT_TRUE(thread.nearMisses.empty());
}

TEST(NearMissTest, EachKindKeepsABoundedNumberAndCountsTheRest) {
  std::vector<std::string> lines;
  // Five above the limit, so exactly five must turn up in nearMissesOmitted.
  const size_t count = kMaxNearMissesPerKind + 5;
  for (size_t i = 0; i < count; ++i) {
    lines.push_back(handmade::Line(static_cast<int>(i + 1), handmade::OnDay("10:00:00"),
                                   "[[x]] " + std::string(1000, 'y')));
  }
  // Another kind, added once the first is full: it must still be kept, which shows that the limit
  // holds per kind and not for the whole list.
  lines.push_back(handmade::Line(99, handmade::OnDay("10:00:00"), "[[ab-cd]]"));
  ThreadRecord thread;
  thread.ParsePosts(lines);
  ASSERT_EQ(thread.nearMisses.size(), kMaxNearMissesPerKind + 1);
  EXPECT_EQ(thread.nearMissesOmitted, 5);
  EXPECT_EQ(thread.nearMisses.back().kind, NearMissKind::kShortCode);
  for (const NearMiss& miss : thread.nearMisses) {
    EXPECT_LE(miss.excerpt.size(), kNearMissExcerptBytes);
  }
}

TEST(NearMissTest, ExcerptNeverEndsInsideADoubleByteCharacter) {
  // "[[x]] " then double-byte characters: an odd cut would split one.
  std::string wide = "[[x]] a";
  // The prefix is 7 bytes, so whole characters end at odd lengths: 7, 9, 11 and so on up to 207.
  for (int i = 0; i < 100; ++i) wide += "\x82\xA0";
  ThreadRecord thread;
  thread.ParsePosts({handmade::Line(1, handmade::OnDay("10:00:00"), wide)});
  ASSERT_EQ(thread.nearMisses.size(), 1u);
  const std::string& excerpt = thread.nearMisses[0].excerpt;
  EXPECT_LE(excerpt.size(), kNearMissExcerptBytes);
  // An excerpt of 9 bytes leaves 2 and passes; one of 10 leaves 3, half a character too many.
  EXPECT_EQ((excerpt.size() - std::string("[[x]] a").size()) % 2, 0u);
}

TEST(NearMissTest, PostNumberIsReadAfterTheMark) {
  EXPECT_EQ(PostNumberOf("<dt>123 x"), 123);
  EXPECT_EQ(PostNumberOf("<dt>  7"), 7);
  // From here on 0 means that no number was read; a number too large gives 0 as well, not a
  // clamped or wrapped value.
  EXPECT_EQ(PostNumberOf("<dt>x"), 0);
  EXPECT_EQ(PostNumberOf("no mark 5"), 0);
  EXPECT_EQ(PostNumberOf("<dt>99999999999"), 0);  // beyond 32 bits
}

}  // namespace
