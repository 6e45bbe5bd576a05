// The pages' line shapes, and agreement between what the pages show and what
// the generator recorded for the truth. The readers below follow the board's
// reading rules independently of the generator.
#include "tools/board-sim/page_layout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/day_generator.h"
#include "tools/board-sim/sjis_text.h"

namespace boardsim {
namespace {

// Spelled out as bytes, so that the readers below do not take their marks from sjis_text.h, which
// the pages are built with.
constexpr std::string_view kColon = "\x81\x46";
constexpr std::string_view kAt = "\x81\x97";
constexpr size_t kMaxLineBytes = 512;

// Splits at line feeds and drops them, but keeps a carriage return. An empty line in the middle
// comes back as an empty string, while a line feed at the very end adds no extra line: "a\n\nb\n"
// gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& page) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < page.size()) {
    size_t end = page.find('\n', start);
    if (end == std::string::npos) end = page.size();
    lines.push_back(page.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Looks for the first "[[" whose "]]" has a dash before it. A pair without a dash is passed over
// and the search goes on two bytes later, while a "[[" with no "]]" after it ends the search.
std::optional<std::string> ReadCode(std::string_view line) {
  for (size_t open = line.find("[["); open != std::string_view::npos;
       open = line.find("[[", open + 2)) {
    const size_t close = line.find("]]", open);
    if (close == std::string_view::npos) return std::nullopt;
    const size_t dash = line.find('-', open);
    // The result is 20 bytes counted from the "[[", wherever the "]]" stands.
    // "[[abcdefg-hijklmno]]" is 2 + 7 + 1 + 8 + 2 = 20 bytes, so it comes back whole; a longer
    // code is cut, and a shorter one takes in bytes that follow it.
    if (dash != std::string_view::npos && dash < close) return std::string(line.substr(open, 20));
  }
  return std::nullopt;
}

// Collects the names between escaped double brackets, in order of first appearance and each one
// once. A name counts only when it closes before the next line break and has a full-width at sign
// inside.
std::vector<std::string> ReadNames(std::string_view line) {
  std::vector<std::string> names;
  size_t open = line.find("&lt;&lt;");
  while (open != std::string_view::npos) {
    const size_t close = line.find("&gt;&gt;", open);
    if (close == std::string_view::npos) break;
    const size_t br = line.find("<br>", open);
    // A break before the closing brackets voids this opening, and the search resumes after the
    // break. In "&lt;&lt;A<br>&lt;&lt;B" followed by an at sign, "W" and the closing brackets,
    // only the name starting with B is read.
    if (br != std::string_view::npos && br < close) {
      open = line.find("&lt;&lt;", br);
      continue;
    }
    const size_t at = line.find(kAt, open);
    // The search for the at sign runs on past the closing brackets, so its end must be checked
    // against close; otherwise a sign in a later name would validate this one.
    if (at != std::string_view::npos && at + kAt.size() <= close) {
      // 8 is the length of the escaped opening brackets.
      std::string text(line.substr(open + 8, close - open - 8));
      // Each "&nbsp;" becomes one space, so two in a row leave two spaces. This happens before the
      // duplicate check, so spellings that differ only in this way count as one name.
      for (size_t n = text.find("&nbsp;"); n != std::string::npos; n = text.find("&nbsp;", n + 1)) {
        text.replace(n, 6, " ");
      }
      const std::string name = "<<" + text + ">>";
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    open = line.find("&lt;&lt;", close);
  }
  return names;
}

// -1 marks a part that was not read, which no real date or time part equals.
struct Stamp {
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The date starts right after the second full-width colon, since the first one stands before the
// poster's name. Without two colons all the parts stay -1.
Stamp ReadStamp(const std::string& line) {
  Stamp s;
  const size_t first = line.find(kColon);
  const size_t second = line.find(kColon, first + 1);
  if (first == std::string::npos || second == std::string::npos) return s;
  const size_t date = second + 2;
  std::sscanf(line.c_str() + date, "%d/%d/%d", &s.year, &s.month, &s.day);
  // Reads the hour at a fixed distance from the date, as 10 bytes of date, 4 of bracketed day mark
  // and 1 space make 15. With "23:05 ID:" sscanf stops after the minute, and second stays -1.
  if (date + 15 < line.size())
    std::sscanf(line.c_str() + date + 15, "%d:%d:%d", &s.hour, &s.minute, &s.second);
  return s;
}

// The key of an index line that lists a vote thread, or nullopt.
std::optional<std::string> ReadVoteThreadKey(const std::string& line) {
  // Each missing piece gives nullopt, so header and footer lines can be passed in as well. The
  // "Board top" line, for example, fails for want of a colon.
  const size_t link = line.find("<a href=");
  if (link == std::string::npos) return std::nullopt;
  const size_t colon = line.find(':', link);
  if (colon == std::string::npos || colon + 2 >= line.size()) return std::nullopt;
  // Skips the colon and the space after the thread's number.
  const size_t title = colon + 2;
  const size_t titleEnd = line.find("</a>", title);
  if (titleEnd == std::string::npos) return std::nullopt;
  // Both words must begin before the closing "</a>", so text that follows the link cannot turn a
  // thread into a vote thread.
  const size_t keyword = line.find("Velmora2006", title);
  const size_t word = line.find(sjis::kVoteThreadWord, title);
  if (keyword == std::string::npos || keyword >= titleEnd) return std::nullopt;
  if (word == std::string::npos || word >= titleEnd) return std::nullopt;
  const size_t quote = line.find('"', link);
  if (quote == std::string::npos || quote + 1 >= line.size()) return std::nullopt;
  const size_t slash = line.find('/', quote + 1);
  if (slash == std::string::npos) return std::nullopt;
  // The key is what stands between the opening quote and the first slash: "1151700000/l50" gives
  // "1151700000".
  return line.substr(quote + 1, slash - quote - 1);
}

// A post with no mail and with a full stamp; tests change single fields of it to reach the other
// cases.
SimPost FixedPost() {
  SimPost post;
  post.time = At(23, 5, 9);
  post.poster = std::string(sjis::kAnonymous);
  post.posterId = "AbCd+/12";
  post.body = "[[abcdefg-hijklmno]]<br>&lt;&lt;A\x81\x97W&gt;&gt;";
  return post;
}

// Compares the whole line byte by byte, then checks the two offsets that ReadStamp depends on: the
// date 2 bytes after the start of the second colon, and the hour 15 bytes after that.
TEST(BoardSimLayoutTest, PostLineHasTheBoardsShape) {
  const std::string line = PostLine({2006, 7, 1}, 12, FixedPost());
  EXPECT_EQ(line,
            "<dt>12 \x81\x46<font color=green><b>\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1</b>"
            "</font>\x81\x46"
            "2006/07/01(\x93\x79) 23:05:09 ID:AbCd+/12<dd> [[abcdefg-hijklmno]]<br>"
            "&lt;&lt;A\x81\x97W&gt;&gt; <br><br>");
  const size_t second = line.find(kColon, line.find(kColon) + 1);
  EXPECT_EQ(line.substr(second + 2, 10), "2006/07/01");
  EXPECT_EQ(line.substr(second + 2 + 15, 8), "23:05:09");

  // With mail, the name stands in a mail link, as the board writes it.
  SimPost withMail = FixedPost();
  withMail.mail = "sage";
  const std::string mailed = PostLine({2006, 7, 1}, 12, withMail);
  EXPECT_NE(
      mailed.find("\x81\x46<a href=\"mailto:sage\"><b>\x96\xBC\x96\xB3\x82\xB5\x82\xB3\x82\xF1"
                  "</b></a>\x81\x46"
                  "2006/07/01"),
      std::string::npos)
      << mailed;
}

// The last argument of At moves the time by whole days. Five past midnight after 2006/12/31 must
// print 2007/01/01, and the evening before 2006/03/01 must print 02/28. Without zero padding the
// date would be shorter and the hour would no longer stand at byte 15.
TEST(BoardSimLayoutTest, DatesAreZeroPaddedAndRollOverTheYear) {
  SimPost post = FixedPost();
  post.time = At(0, 5, 1, 1);
  EXPECT_EQ(ReadStamp(PostLine({2006, 12, 31}, 1, post)), (Stamp{2007, 1, 1, 0, 5, 1}));
  post.time = At(23, 45, 10, -1);
  EXPECT_EQ(ReadStamp(PostLine({2006, 3, 1}, 1, post)), (Stamp{2006, 2, 28, 23, 45, 10}));
}

TEST(BoardSimLayoutTest, IndexLineAndNameListPath) {
  SimThread thread;
  thread.key = "1151700000";
  thread.title = "T";
  thread.afterLink = " X";
  EXPECT_EQ(IndexLine(3, thread, 42), "<a href=\"1151700000/l50\">3: T (42)</a> X<br>");
  EXPECT_EQ(NameListPath({2006, 3, 5}), "/a06/p0305.html");
  EXPECT_EQ(NameListPath({2006, 11, 25}), "/a06/p1125.html");
}

class BoardSimPagesTest : public testing::TestWithParam<CivilDate> {
 protected:
  // Built anew for each test, as googletest makes a fresh fixture every time and sets the
  // parameter before constructing it. Only the date differs between the instances.
  SimDay day_ = GenerateDay(GeneratorOptions{7, GetParam(), 6, 300, 40, 4});
};

// Walks the page and thread.posts in step: each "<dt>" line must match the next recorded post, and
// the final count shows that no post is missing.
TEST_P(BoardSimPagesTest, ThreadPagesShowWhatTheGeneratorRecorded) {
  for (const SimThread& thread : day_.threads) {
    size_t post = 0;
    for (const std::string& line : Lines(RenderThreadPage(day_, thread, kWholeDay))) {
      EXPECT_LE(line.size(), kMaxLineBytes);
      if (line.find("<dt>") == std::string::npos) continue;
      // Must stop the test, since a surplus line would index past the end of posts.
      ASSERT_LT(post, thread.posts.size());
      const SimPost& p = thread.posts[post++];
      EXPECT_EQ(ReadCode(line), p.codeKey) << line;
      EXPECT_EQ(ReadNames(line), p.names) << line;
      const CivilTime c = ToCivil(day_.date, p.time);
      // A stamp planted without its seconds leaves them unread.
      const int second = p.stampWithoutSeconds ? Stamp{}.second : c.second;
      EXPECT_EQ(ReadStamp(line),
                (Stamp{c.date.year, c.date.month, c.date.day, c.hour, c.minute, second}));
      // The last match must begin 9 bytes before the end, so nothing follows the closing breaks.
      EXPECT_EQ(line.rfind(" <br><br>"), line.size() - 9);
    }
    EXPECT_EQ(post, thread.posts.size());
  }
}

// The expected keys come from the voteTitle flag and the found ones from the titles on the page,
// so a title that reads differently from its flag fails here, as does a wrong order.
TEST_P(BoardSimPagesTest, IndexListsVoteThreadsByTheirTitlesLatestFirst) {
  std::vector<std::string> voteKeys;
  std::vector<std::string> expected;
  for (const size_t t : IndexOrder(day_, kWholeDay)) {
    if (day_.threads[t].voteTitle) expected.push_back(day_.threads[t].key);
  }
  for (const SimThread& thread : day_.threads) {
    EXPECT_EQ(thread.key.find_first_not_of("0123456789"), std::string::npos) << thread.key;
  }
  for (const std::string& line : Lines(RenderIndex(day_, kWholeDay))) {
    EXPECT_LE(line.size(), kMaxLineBytes);
    if (auto key = ReadVoteThreadKey(line)) voteKeys.push_back(*key);
  }
  EXPECT_EQ(voteKeys, expected);
  // Latest activity first.
  const std::vector<size_t> order = IndexOrder(day_, kWholeDay);
  // Comparing neighbours is enough to prove the whole order; equal times are allowed.
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_GE(day_.threads[order[i - 1]].posts.back().time,
              day_.threads[order[i]].posts.back().time);
  }
}

// Rebuilds the groups from the page. A heading closes the group before it, and a group without
// entries is dropped.
TEST_P(BoardSimPagesTest, NameListReadsBackAsTheDaysGroups) {
  std::vector<SimGroup> read;
  SimGroup current;
  for (std::string line : Lines(RenderNameList(day_))) {
    ASSERT_FALSE(line.empty());
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    if (line.rfind("<B>", 0) == 0 && line.find("</B>") != std::string::npos) {
      if (!current.listTexts.empty()) read.push_back(current);
      current = SimGroup{line.substr(3, line.find("</B>") - 3), {}};
    }
    // Starts at 8 to pass the opening brackets; on a shorter line find gives npos.
    const size_t close = line.find("&gt;&gt;", 8);
    if (line.rfind("&lt;&lt;", 0) == 0 && close != std::string::npos) {
      current.listTexts.push_back(line.substr(8, close - 8));
      EXPECT_EQ(line.substr(close), "&gt;&gt;<br>");
    }
  }
  // Catches a last group with no heading after it. On this page the "Notes" heading has already
  // pushed the last real group, and its own empty one is not added.
  if (!current.listTexts.empty()) read.push_back(current);
  ASSERT_EQ(read.size(), day_.groups.size());
  for (size_t g = 0; g < read.size(); ++g) {
    EXPECT_EQ(read[g].title, day_.groups[g].title);
    EXPECT_EQ(read[g].listTexts, day_.groups[g].listTexts);
  }
}

// Noon itself is included: the last visible post may be at noon, and the next one must be later.
// The final check needs at least one thread in the day that has no post by noon.
TEST_P(BoardSimPagesTest, EarlierMomentsShowFewerPosts) {
  const DayTime noon = At(12, 0, 0);
  size_t shown = 0;
  for (const size_t t : IndexOrder(day_, noon)) {
    const SimThread& thread = day_.threads[t];
    const size_t visible = VisiblePostCount(thread, noon);
    ASSERT_GT(visible, 0u);
    EXPECT_LE(thread.posts[visible - 1].time, noon);
    if (visible < thread.posts.size()) {
      EXPECT_GT(thread.posts[visible].time, noon);
    }
    std::string page = RenderThreadPage(day_, thread, noon);
    size_t lines = 0;
    for (size_t at = page.find("<dt>"); at != std::string::npos; at = page.find("<dt>", at + 1))
      ++lines;
    EXPECT_EQ(lines, visible);
    ++shown;
  }
  EXPECT_LT(shown, day_.threads.size());
}

// Covers single-digit months and days, a year's end, a leap day and both ends of the four-digit
// years. Year 9998 leaves room for a post that rolls over into 9999.
INSTANTIATE_TEST_SUITE_P(Dates, BoardSimPagesTest,
                         testing::Values(CivilDate{2006, 3, 5}, CivilDate{2006, 12, 31},
                                         CivilDate{2008, 2, 29}, CivilDate{1000, 1, 1},
                                         CivilDate{9998, 12, 31}),
                         [](const testing::TestParamInfo<CivilDate>& info) {
                           const CivilDate d = info.param;
                           // Gives 20060305 for 2006-03-05; googletest allows only letters, digits
                           // and underscores in these names, and they must be unique.
                           return std::to_string(d.year * 10000 + d.month * 100 + d.day);
                         });

}  // namespace
}  // namespace boardsim
