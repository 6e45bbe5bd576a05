/*
 * Tests the index reader from single lines up to whole loads. Two tables feed literal lines to the
 * ExtractVoteThreadKey overloads, one checking the key and the other the title. The fixture tests
 * then give a FakeBoard an index page, or none so that the fetch fails, and compare the addresses
 * that come back. The last tests check the key's bytes and the two address builders without any
 * fetch.
 */
#include "board/thread_index.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/fake_board.h"
#include "tests/support/output_capture.h"

namespace {

// The bytes are written as escapes, so they do not depend on the encoding of the source. The cases
// that expect a listed thread pass only while these bytes contain sjis::kVoteThreadWord.
const std::string kVoteWord = "\x93\x8A\x95\x5B\x83\x58\x83\x8C";
// Must stay below kVoteWord, since constants in one source file are initialised in the order they
// are defined. The marks touch each other here, as the title check needs no blank between them.
const std::string kMarks = "Velmora2006" + kVoteWord;

// The label also becomes the test's name, so it must be unique and hold only letters, digits and
// underscores. The line is a std::string so that it can carry a zero byte, and key is ignored when
// listed is false.
struct KeyCase {
  const char* label;
  std::string line;
  bool listed;
  std::string key;
};
// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw
// Shift_JIS bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.label;
}

class ExtractVoteThreadKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(ExtractVoteThreadKeyTest, FindsOnlyVoteThreadLinks) {
  const KeyCase& c = GetParam();
  // The preset value shows that a rejected line leaves key alone, and in the EmptyKey case it
  // tells an assigned empty key from one never written.
  std::string key = "untouched";
  EXPECT_EQ(ExtractVoteThreadKey(c.line, key), c.listed);
  EXPECT_EQ(key, c.listed ? c.key : "untouched");
}

using namespace std::string_literals;

// Most rejected lines break one condition of the reader. In TitleFromLaterColon the first colon
// belongs to the second link, so the title is read there, while the key still comes from the first
// link's quote and is "11". The lines with a zero byte need the s suffix, because a plain literal
// turned into a string would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    IndexLines, ExtractVoteThreadKeyTest,
    testing::Values(
        KeyCase{"KeyBeforeSlashAndMore",
                "<a href=\"1141480000/l50\">12: Velmora2006 " + kVoteWord + " Part3 (345)</a><br>",
                true, "1141480000"},
        KeyCase{"KeywordWithoutVoteWord", "<a href=\"11/l50\">1: Velmora2006 chat (3)</a>", false,
                ""},
        KeyCase{"VoteWordWithoutKeyword",
                "<a href=\"11/l50\">1: Velmora2005 " + kVoteWord + " (3)</a>", false, ""},
        KeyCase{"MarksOnlyAfterLinkEnd", "<a href=\"11/l50\">1: chat (3)</a> " + kMarks, false, ""},
        KeyCase{"MarksOnlyInLinkTarget", "<a href=\"" + kMarks + "/l50\">1: chat (3)</a>", false,
                ""},
        KeyCase{"NoLinkEnd", "<a href=\"11/l50\">1: " + kMarks + " (3)", false, ""},
        KeyCase{"NoLinkStart", "<a name=\"11/l50\">1: " + kMarks + " (3)</a>", false, ""},
        // Without a ":" in its link text the title starts after a later ":".
        KeyCase{"TitleFromLaterColon",
                "<a href=\"11/l50\">" + kMarks + "</a> <a href=\"22/\">2: " + kMarks + "</a>", true,
                "11"},
        KeyCase{"LaterColonWithoutMarks", "<a href=\"11/l50\">" + kMarks + "</a> 2: chat</a>",
                false, ""},
        KeyCase{"NoColonAtAll", "<a href=\"11/l50\">" + kMarks + " (3)</a>", false, ""},
        KeyCase{"TitleWouldStartAtLineEnd", "<a href=\"11/l50\">1: ", false, ""},
        KeyCase{"EmptyKey", "<a href=\"/l50\">1: " + kMarks + " (3)</a>", true, ""},
        KeyCase{"ZeroByteCutsOffMarks",
                "<a href=\"11/l50\">1: Velmora2006 \0"s + kVoteWord + " (3)</a>", false, ""},
        KeyCase{"ZeroByteAfterLinkEnd", "<a href=\"11/l50\">1: " + kMarks + " (3)</a>\0junk"s, true,
                "11"},
        KeyCase{"TrailingCarriageReturn", "<a href=\"11/l50\">1: " + kMarks + " (3)</a>\r", true,
                "11"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// The title as the index lists it: after the number, before the post count.
TEST(ExtractVoteThreadTitleTest, TakesTheTitleWithoutNumberOrPostCount) {
  // The three cases are a count that is cut off, a bracket kept because "a" is no digit, and a
  // title with no bracket at all.
  const struct {
    std::string line;
    std::string title;
  } cases[] = {
      {"<a href=\"11/l50\">12: " + kMarks + " Part3 (345)</a>", kMarks + " Part3"},
      {"<a href=\"11/l50\">1: " + kMarks + " (a)</a>", kMarks + " (a)"},
      {"<a href=\"11/l50\">1: " + kMarks + "</a>", kMarks},
  };
  for (const auto& c : cases) {
    std::string key, title;
    EXPECT_TRUE(ExtractVoteThreadKey(c.line, key, title)) << c.line;
    EXPECT_EQ(title, c.title) << c.line;
  }
}

// GoogleTest builds a new fixture for each test, so the pages set and the requests counted start
// afresh with a new FakeBoard.
class LoadThreadIndexTest : public testing::Test {
 protected:
  // The index is read with its kilobyte counter on stdout; keep it off the test log.
  bool Load(std::vector<std::string>& addresses) {
    StdoutCapture capture;
    const bool ok = LoadThreadIndex(board_.env(), addresses, nullptr);
    capture.Finish();
    return ok;
  }

  FakeBoard board_;
};

TEST_F(LoadThreadIndexTest, AddressesFollowPageOrderAndRepeats) {
  // The chat line has a link and a colon but no marks, so it must leave no gap in the list. One
  // line ends in a carriage return and line feed, and thread 300 is listed twice to show that
  // repeats are kept.
  board_.SetPage(FakeBoard::kIndexPath, "<html>\n" + FakeBoard::VoteThreadLine("300", 1) + "\n" +
                                            "<a href=\"5/l50\">2: chat (9)</a>\n" +
                                            FakeBoard::VoteThreadLine("100", 3) + "\r\n" +
                                            FakeBoard::VoteThreadLine("300", 4) + "\n</html>");
  std::vector<std::string> addresses;
  ASSERT_TRUE(Load(addresses));
  EXPECT_EQ(addresses, (std::vector<std::string>{board_.ThreadUrl("300"), board_.ThreadUrl("100"),
                                                 board_.ThreadUrl("300")}));
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 1);
}

// A page that was fetched but lists no vote thread is a success with an empty list, unlike a
// failed fetch.
TEST_F(LoadThreadIndexTest, PageWithoutVoteThreadsGivesNothing) {
  board_.SetPage(FakeBoard::kIndexPath, "<a href=\"5/l50\">1: chat (9)</a>\n");
  std::vector<std::string> addresses;
  EXPECT_TRUE(Load(addresses));
  EXPECT_TRUE(addresses.empty());
}

// No page is set, so the fetch fails and LoadThreadIndex returns before it appends anything. The
// count of one shows that the index is not asked for again.
TEST_F(LoadThreadIndexTest, FailedFetchLeavesListUnchanged) {
  std::vector<std::string> addresses{"kept"};
  EXPECT_FALSE(Load(addresses));
  EXPECT_EQ(addresses, std::vector<std::string>{"kept"});
  EXPECT_EQ(board_.Requests(FakeBoard::kIndexPath), 1);
}

// "%4" ends before its second digit and "%4g" has a second byte that is not hexadecimal, so each
// fails a different part of the escape check.
TEST(KeyFormsAddress, OnlyBytesAPathCarriesAsThemselves) {
  const struct {
    std::string key;
    bool forms;
  } cases[] = {
      {"1141480000", true}, {"", true},          {"a-Z._~!$&'()*+,;=:@", true},
      {"%41%7e", true},     {"%4", false},       {"%4g", false},
      {"1 2", false},       {"1\x1b[2J", false}, {"1?x", false},
      {"1#x", false},       {"1\"x", false},     {"1\\x", false},
      {"1\x7f", false},     {"\x83\x65", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyFormsAddress(c.key), c.forms) << c.key;
}

TEST(ThreadAddresses, BuiltOnTheBoardAddress) {
  Env env;
  // The address has a port and no slash at its end: both builders add a suffix that starts with a
  // slash, so one at the end would be doubled.
  env.boardAddress = "http://board.example:81";
  EXPECT_EQ(ThreadIndexAddress(env), "http://board.example:81/vote/subback.html");
  EXPECT_EQ(VoteThreadAddress(env, "1141480000"),
            "http://board.example:81/test/read.cgi/vote/1141480000/");
}

}  // namespace
