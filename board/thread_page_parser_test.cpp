/*
 * Exercises ThreadRecord's parsing of bulletin board pages in Shift_JIS, from single lines up to a
 * page fetched over a loopback server. Each extraction (code, names, post time) runs against a
 * table of hand-written lines and then against a slow reference, either a literal reading of the
 * rules or sscanf, on seeded random text. Whole pages go through both ParsePosts, which takes cut
 * lines, and ParsePage, which takes the body in place, and the two results must match. Results are
 * flattened to text by Describe, Summary and Parse, so one string comparison covers many fields.
 * The extractors are static, while the page parsers and Load append to the thread they are called
 * on, so many tests start from a thread that already holds a post.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "board/env.h"
#include "board/record_budget.h"
#include "counting/records.h"
#include "platform/system_time.h"
#include "tests/support/fixed_clock.h"
#include "tests/support/hand_made_day.h"
#include "tests/support/hostile_pages.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"

using namespace std::string_literals;

namespace {

// Shift_JIS marks, split from what follows so that no hex escape runs on.
#define COLON "\x81\x46"
#define AT "\x81\x97"
// Takes four bytes. With the ten of "2006/07/01" before it and one blank after it, the time text
// starts at byte 15 after the colon, which is the fixed offset ScanfPostTime uses too.
#define SATURDAY "(\x93\x79)"

// Puts all eight fields into the text, including day of week and milliseconds, so that comparing
// two of these strings compares the whole struct and a failure prints both times readably.
std::string Describe(const SYSTEMTIME& t) {
  // Eight 16-bit fields need at most five digits each, 40 in all, and the fixed characters add 13,
  // so 96 bytes hold the longest result with its terminator.
  char text[96];
  std::snprintf(text, sizeof text, "%u/%u/%u (dow %u) %u:%u:%u.%u", t.wYear, t.wMonth, t.wDay,
                t.wDayOfWeek, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

// A board post line: number, poster, then whatever follows the second colon.
std::string PostLine(std::string_view afterSecondColon) {
  // The first mark follows the post number and the second follows the poster, so the argument
  // begins exactly where the date is expected. The argument is a string_view, so zero bytes inside
  // it survive into the line.
  return "<dt>12 " COLON "<b>Poster</b>" COLON + std::string(afterSecondColon);
}

// ---------------------------------------------------------------- ExtractCode

struct CodeCase {
  const char* what;
  // A std::string rather than a char pointer, because some cases hold zero bytes (written with the
  // s suffix) and must keep the bytes after them.
  std::string line;
  // Empty when the line is expected to yield no code; otherwise the text from the opening brackets
  // on, at most 20 bytes.
  std::string code;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's label in place
// of a dump of the struct's bytes.
void PrintTo(const CodeCase& c, std::ostream* os) {
  *os << c.what;
}

class ExtractCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(ExtractCodeTest, FindsTheFirstCodeWithADashBeforeItsClose) {
  EXPECT_EQ(ThreadRecord::ExtractCode(GetParam().line), GetParam().code) << GetParam().what;
}

// The result is always cut at 20 bytes, wherever the closing brackets stand. Sixteen bytes inside
// plus four brackets fill it exactly. Fourteen inside make 18, so two bytes of the following text,
// "xy", come along. In the longer code the cut falls after "1234567", and the closing brackets are
// lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractCodeTest,
    testing::Values(
        CodeCase{"no opening", "vote ABCDEFGH-1234567]] here", ""},
        CodeCase{"no closing", "[[ABCDEFGH-1234567 and more", ""},
        CodeCase{"no dash at all", "[[ABCDEFGH1234567]] x", ""},
        CodeCase{"dash only after the close", "[[ab]] and -", ""},
        CodeCase{"dash only before the opening", "a-b [[cd]]", ""},
        CodeCase{"closing before the opening", "]] - [[ab", ""},
        CodeCase{"first candidate has no dash", "[[ab]] then [[cd-ef]] end", "[[cd-ef]] end"},
        CodeCase{"sixteen bytes inside", "[[ABCDEFGH-1234567]]tail", "[[ABCDEFGH-1234567]]"},
        CodeCase{"fourteen bytes inside", "[[ABCDEFG-123456]]xyz", "[[ABCDEFG-123456]]xy"},
        CodeCase{"longer code is cut", "[[ABCDEFGHIJ-1234567890]]", "[[ABCDEFGHIJ-1234567"},
        CodeCase{"line ends sooner", "x[[a-b]]", "[[a-b]]"},
        CodeCase{"empty code with a dash", "[[-]]", "[[-]]"},
        CodeCase{"zero byte after the code", "[[a-b]]\0tail-tail-tail"s, "[[a-b]]"},
        CodeCase{"zero byte hides the close", "[[ab-cd\0]]"s, ""},
        CodeCase{"zero byte hides the opening", "text\0[[ab-cd]]"s, ""},
        CodeCase{"high bytes are plain bytes", "[[\x81\x5b\x83-\x83\x58]]",
                 "[[\x81\x5b\x83-\x83\x58]]"}));

// --------------------------------------------------------------- ExtractNames

struct NamesCase {
  const char* what;
  std::string line;
  // Expected names with the outer entities already turned into "<<" and ">>", in order of first
  // appearance; an empty list means the line holds no valid name.
  std::vector<std::string> names;
};

void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << c.what;
}

class ExtractNamesTest : public testing::TestWithParam<NamesCase> {};

TEST_P(ExtractNamesTest, ListsDistinctNamesInOrder) {
  EXPECT_EQ(ThreadRecord::ExtractNames(GetParam().line), GetParam().names) << GetParam().what;
}

// As long as the longest text kept between the opening and closing markers, so adding a single
// byte to it forces the cut.
const std::string k203 = std::string(203, 'n');

// The length cases sit right at the limit: 200 letters, the two-byte at sign and "W" make 203 and
// stay whole. With "&nbsp;" after the 200 letters, the cut leaves "&nb", which is no longer an
// entity and so stays as text. The 204-byte case loses its at sign to the cut and is still listed,
// because the at sign is looked for in the uncut text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractNamesTest,
    testing::Values(
        NamesCase{"plain name", "&lt;&lt;Name" AT "Work&gt;&gt;", {"<<Name" AT "Work>>"}},
        NamesCase{
            "nbsp becomes a blank", "&lt;&lt;A&nbsp;B" AT "Work&gt;&gt;", {"<<A B" AT "Work>>"}},
        NamesCase{"every nbsp", "&lt;&lt;&nbsp;&nbsp;A" AT "W&nbsp;&gt;&gt;", {"<<  A" AT "W >>"}},
        NamesCase{"no at sign", "&lt;&lt;Name&gt;&gt;", {}},
        NamesCase{"line break inside", "&lt;&lt;Name" AT "<br>Work&gt;&gt;", {}},
        NamesCase{"line break after the close", "&lt;&lt;A" AT "W&gt;&gt;<br>", {"<<A" AT "W>>"}},
        NamesCase{"after a broken opening the search goes on from the break",
                  "&lt;&lt;A<br>&lt;&lt;B" AT "W&gt;&gt;",
                  {"<<B" AT "W>>"}},
        NamesCase{"at sign only after the close",
                  "&lt;&lt;A&gt;&gt; " AT " &lt;&lt;B" AT "W&gt;&gt;",
                  {"<<B" AT "W>>"}},
        NamesCase{
            "opening without close", "&lt;&lt;A" AT "W&gt;&gt; &lt;&lt;B" AT "W", {"<<A" AT "W>>"}},
        NamesCase{"second opening before the close is text",
                  "&lt;&lt;X &lt;&lt;A" AT "W&gt;&gt;",
                  {"<<X &lt;&lt;A" AT "W>>"}},
        NamesCase{"no entity decoded, no tag removed",
                  "&lt;&lt;<b>A&amp;B</b>" AT "W&gt;&gt;",
                  {"<<<b>A&amp;B</b>" AT "W>>"}},
        NamesCase{"repeats listed once, in order of first appearance",
                  "&lt;&lt;A" AT "W&gt;&gt;&lt;&lt;B" AT "W&gt;&gt;&lt;&lt;A" AT "W&gt;&gt;",
                  {"<<A" AT "W>>", "<<B" AT "W>>"}},
        NamesCase{"repeat found after nbsp replacement",
                  "&lt;&lt;A B" AT "W&gt;&gt;&lt;&lt;A&nbsp;B" AT "W&gt;&gt;",
                  {"<<A B" AT "W>>"}},
        NamesCase{"zero byte hides the close", "&lt;&lt;A" AT "W\0&gt;&gt;"s, {}},
        NamesCase{"zero byte hides a second name",
                  "&lt;&lt;A" AT "W&gt;&gt;\0&lt;&lt;B" AT "W&gt;&gt;"s,
                  {"<<A" AT "W>>"}},
        NamesCase{"203 bytes kept whole",
                  "&lt;&lt;" + k203.substr(0, 200) + AT "W&gt;&gt;",
                  {"<<" + k203.substr(0, 200) + AT "W>>"}},
        NamesCase{"longer name cut to 203 bytes",
                  "&lt;&lt;" + k203 + "x" AT "W&gt;&gt;",
                  {"<<" + k203 + ">>"}},
        NamesCase{"cut comes before nbsp replacement",
                  "&lt;&lt;" + k203.substr(0, 200) + "&nbsp;" AT "W&gt;&gt;",
                  {"<<" + k203.substr(0, 200) + "&nb>>"}},
        NamesCase{"empty line", "", {}}));

// The code and name rules read literally, one search at a time, each from the
// position the rule names. The parser takes shortcuts (bounded searches that
// start past each marker); on any line it must agree with these.
constexpr size_t kNpos = std::string_view::npos;

std::string_view CutAtZero(std::string_view line) {
  // Without a zero byte, find gives npos and substr then takes the whole line.
  return line.substr(0, line.find('\0'));
}

// For "[[ab]] then [[cd-ef]] end" the first opening is at 0, its close at 4 and the next dash at
// 16, so that opening fails. The next opening is at 12 with its close at 19; the dash at 16 lies
// between them, and the text from 12 on is returned.
std::string LiteralCode(std::string_view line) {
  line = CutAtZero(line);
  for (size_t open = line.find("[["); open != kNpos; open = line.find("[[", open + 2)) {
    const size_t close = line.find("]]", open);
    // No close from here on means none for a later opening either, so the search can end at once.
    if (close == kNpos) return "";
    const size_t dash = line.find('-', open);
    // substr stops at the end of the line, so a code near the end simply comes out shorter than 20
    // bytes.
    if (dash != kNpos && dash < close) return std::string(line.substr(open, 20));
  }
  return "";
}

// Walks from opening to opening and decides each one by the nearest close, line break and at sign
// after it. Names are collected with repeats first and thinned at the end, once the blanks have
// been decoded.
std::vector<std::string> LiteralNames(std::string_view line) {
  line = CutAtZero(line);
  std::vector<std::string> found;
  size_t open = line.find("&lt;&lt;");
  while (open != kNpos) {
    const size_t close = line.find("&gt;&gt;", open);
    if (close == kNpos) break;
    const size_t lineBreak = line.find("<br>", open);
    // A line break before the close voids this opening but not the text after the break. In
    // "&lt;&lt;A<br>&lt;&lt;B" the opening at 0 is dropped for the break at 9, and the search
    // picks up the opening at 13. Going on from the close instead would skip that second name.
    if (lineBreak != kNpos && lineBreak < close) {
      open = line.find("&lt;&lt;", lineBreak);
      continue;
    }
    const size_t at = line.find(AT, open);
    // Both bytes of the mark must lie before the close. An at sign found further on belongs to
    // other text and does not make this a name.
    if (at != kNpos && at + 2 <= close) {
      // The 203-byte limit applies to the raw text between the markers, after the eight bytes of
      // the opening. The added "<<" and ">>" do not count, so a name comes out at 207 bytes at
      // most.
      std::string name =
          "<<" + std::string(line.substr(open + 8, std::min<size_t>(close - open - 8, 203))) + ">>";
      // Must run after the cut, or entities would shrink to blanks first and more text would fit
      // in the limit. Each entity becomes one byte at p, so the next one can start at p + 1: in
      // "<<&nbsp;&nbsp;A" the hits are at 2 and then at 3.
      for (size_t p = name.find("&nbsp;"); p != kNpos; p = name.find("&nbsp;", p + 1)) {
        name.replace(p, 6, 1, ' ');
      }
      found.push_back(name);
    }
    // Resumes at the close, so an opening inside the text just read counts as part of that name
    // and does not start another.
    open = line.find("&lt;&lt;", close);
  }
  // Repeats are compared in decoded form, so "A B" and "A&nbsp;B" count as one name, and the first
  // occurrence fixes the position in the list.
  std::vector<std::string> distinct;
  for (const std::string& name : found) {
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
      distinct.push_back(name);
    }
  }
  return distinct;
}

// Random lines built from the markers, their look-alikes and plain bytes.
std::string RandomMarkupLine(std::mt19937& random) {
  // Fragments can join into real markers: "<" and "br>" make a line break, "\x81" and "\x97" make
  // the at sign, and "[" twice makes an opening. Seven runs of 30 letters pass the 203-byte limit.
  // The zero byte needs the s suffix, as a plain literal would become an empty string.
  static const std::string kPieces[] = {"&lt;&lt;", "&gt;&gt;",
                                        "&lt;",     "&gt;",
                                        "&lt;&gt;", "&",
                                        "<br>",     "<b",
                                        "<",        "br>",
                                        AT,         "\x81",
                                        "\x97",     "&nbsp;",
                                        "&nb",      "[[",
                                        "]]",       "[",
                                        "]",        "-",
                                        "A",        "ab",
                                        " ",        "\x81\x46",
                                        "\0"s,      std::string(30, 'n')};
  std::string line;
  // Gives 0 to 23 pieces, so empty lines turn up as well.
  const int pieces = static_cast<int>(random() % 24);
  for (int i = 0; i < pieces; ++i) line += kPieces[random() % std::size(kPieces)];
  return line;
}

TEST(ExtractCodeAndNames, AgreeWithTheLiteralRulesOnRandomLines) {
  // A fixed seed, together with plain remainders in place of a library distribution, gives the
  // same lines on every run, so a failure can be repeated.
  std::mt19937 random(1151679601);
  for (int i = 0; i < 50000; ++i) {
    const std::string line = RandomMarkupLine(random);
    // Stops at the first mismatch, since one differing line is enough to work from and 50000
    // iterations could otherwise flood the output.
    ASSERT_EQ(ThreadRecord::ExtractCode(line), LiteralCode(line)) << line;
    ASSERT_EQ(ThreadRecord::ExtractNames(line), LiteralNames(line)) << line;
  }
}

std::string Repeated(std::string_view piece, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// A name for every number, in a few spellings that meet as one name.
std::string NumberedName(size_t number, std::mt19937& random) {
  static const char* const kSpaces[] = {" ", "&nbsp;"};
  // The remainder leaves 97 different numbers, and both spellings of the space decode to the same
  // blank. The 600 names of a crowd therefore come down to at most 97 distinct ones, which puts
  // the removal of repeats under load.
  return "&lt;&lt;n" + std::to_string(number % 97) + kSpaces[random() % 2] + "x" AT "w&gt;&gt; ";
}

// Lines that made the searches go back over the same bytes for every marker:
// thousands of openings before one closing, crowds of names. The results must
// still be the literal rules' (which take quadratic time, so the lines stay
// a few thousand markers long here; the benchmark takes them to 10 MB).
TEST(ExtractCodeAndNames, AgreeWithTheLiteralRulesOnHostileLines) {
  std::mt19937 random(20060305);
  std::string crowd;
  for (size_t i = 0; i < 600; ++i) crowd += NumberedName(random() % 1000, random);
  // The bracket lines make thousands of openings share one close, or have none at all. In the
  // first, each opening fails because the dash comes after the close; in the second, the very
  // first succeeds and the result is 20 opening brackets. The entity lines do the same with breaks
  // that void each opening, and the last wraps such a run in two crowds of names.
  const std::string lines[] = {
      Repeated("[[", 3000) + "]] -",
      Repeated("[[", 3000) + "-]]",
      Repeated("[[", 3000) + "]]" + Repeated("[[x", 3000) + "[[a-b]]",
      Repeated("[[]]", 3000) + "-",
      Repeated("[[-", 3000),
      Repeated("&lt;&lt;<br>", 3000) + "&gt;&gt;",
      Repeated("&lt;&lt;<br>", 3000) + "&lt;&lt;a" AT "b&gt;&gt;",
      Repeated("&lt;&lt;", 3000) + "a" AT "b&gt;&gt;",
      Repeated("&lt;&lt;x<br>", 3000),
      Repeated("&lt;&lt;a" AT "<br>", 1000) + Repeated("&gt;&gt;", 1000),
      crowd,
      crowd + Repeated("&lt;&lt;<br>", 1000) + crowd + "&gt;&gt;",
  };
  for (const std::string& line : lines) {
    // Only the start and the length are shown on failure, because these lines run to thousands of
    // bytes.
    const std::string shown =
        line.substr(0, 40) + "... (" + std::to_string(line.size()) + " bytes)";
    EXPECT_EQ(ThreadRecord::ExtractCode(line), LiteralCode(line)) << shown;
    EXPECT_EQ(ThreadRecord::ExtractNames(line), LiteralNames(line)) << shown;
  }
}

// ------------------------------------------------------------ ExtractPostTime

struct TimeCase {
  const char* what;
  std::string line;
  SYSTEMTIME time;  // from a zero-filled start
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.what;
}

class ExtractPostTimeTest : public testing::TestWithParam<TimeCase> {};

// A zeroed start makes an unread field show up as 0, so the expected times state exactly how far
// the reading got.
TEST_P(ExtractPostTimeTest, SetsTheFieldsItReads) {
  SYSTEMTIME time{};
  ThreadRecord::ExtractPostTime(GetParam().line, time);
  EXPECT_EQ(Describe(time), Describe(GetParam().time)) << GetParam().what;
}

// Date and time are read independently: a date that breaks off leaves its remaining fields at 0,
// but the time is still read at byte 15. Numbers are stored modulo 65536, so 99999 becomes 34463
// and -1 becomes 65535. In the byte-wise case 0x81 would be the second half of a double-byte
// character, yet together with the following 0x46 it counts as the first colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractPostTimeTest,
    testing::Values(
        TimeCase{"board layout", PostLine("2006/07/01" SATURDAY " 23:05:09 <dd>body"),
                 At(2006, 7, 1, 23, 5, 9)},
        TimeCase{"adjacent colons", "<dt>1" COLON COLON "2006/07/01" SATURDAY " 00:00:01",
                 At(2006, 7, 1, 0, 0, 1)},
        TimeCase{"colon bytes found byte-wise",
                 "<dt>1 \x88\x81\x46"
                 "x" COLON "2006/07/01" SATURDAY " 01:02:03",
                 At(2006, 7, 1, 1, 2, 3)},
        TimeCase{"year and month only", PostLine("2006/07/xx" SATURDAY " 12:34:56"),
                 At(2006, 7, 0, 12, 34, 56)},
        TimeCase{"year only", PostLine("2006-07-01" SATURDAY " 12:34:56"),
                 At(2006, 0, 0, 12, 34, 56)},
        TimeCase{"no date, time still read at its place",
                 PostLine("yyyy/mm/dd" SATURDAY " 12:34:56"), At(0, 0, 0, 12, 34, 56)},
        TimeCase{"hour and minute only", PostLine("2006/07/01" SATURDAY " 12:34"),
                 At(2006, 7, 1, 12, 34, 0)},
        TimeCase{"hour only", PostLine("2006/07/01" SATURDAY " 12.34.56"),
                 At(2006, 7, 1, 12, 0, 0)},
        TimeCase{"no time", PostLine("2006/07/01" SATURDAY " ID:xyz"), At(2006, 7, 1, 0, 0, 0)},
        TimeCase{"line ends before the time text", PostLine("2006/07/01"), At(2006, 7, 1, 0, 0, 0)},
        TimeCase{"line ends at the time text", PostLine("2006/07/01" SATURDAY " "),
                 At(2006, 7, 1, 0, 0, 0)},
        TimeCase{"zero byte before the time text", PostLine("2006/07/01" SATURDAY "\0 12:34:56"s),
                 At(2006, 7, 1, 0, 0, 0)},
        TimeCase{"zero byte before the second colon", "<dt>1" COLON "x\0" COLON "2006/07/01"s,
                 At(0, 0, 0, 0, 0, 0)},
        TimeCase{"one colon only", "<dt>1" COLON "2006/07/01" SATURDAY " 12:34:56",
                 At(0, 0, 0, 0, 0, 0)},
        TimeCase{"no colon", "<dt>1 2006/07/01" SATURDAY " 12:34:56", At(0, 0, 0, 0, 0, 0)},
        TimeCase{"blanks and signs before numbers", PostLine(" 2006/ 7/+1" SATURDAY " \t1:\n2: 3"),
                 At(2006, 7, 1, 1, 2, 3)},
        TimeCase{"blank before a separator stops", PostLine("2006 /07/01" SATURDAY "12 :34:56"),
                 At(2006, 0, 0, 12, 0, 0)},
        TimeCase{"number wider than the field keeps its low 16 bits",
                 PostLine("99999/-1/01" SATURDAY), At(34463, 65535, 1, 0, 0, 0)}));

// A poster's name is the voter's own text: whatever it spells, the stamp that
// ends the header (before "<dd>") gives the time. Without "<dd>" the second
// colon does, as ever.
std::string HostileLine(std::string_view name, std::string_view stamp, std::string_view body) {
  // A name containing COLON gives the header more than two marks, so counting to the second one
  // would land inside the name. The "<dd>" after the ID marks where the header ends.
  return "<dt>7 " COLON "<b>" + std::string(name) + "</b>" COLON + std::string(stamp) +
         " ID:AbCd<dd> " + std::string(body) + " <br><br>";
}

// In the first case the second colon stands before 12:00:00 in the name, while the stamp just
// before the ID says 23:30:00, and the latter must win. Marks after "<dd>" have no say: with only
// the number's colon ahead of it, the time stays zero even though the body holds a full stamp.
INSTANTIATE_TEST_SUITE_P(
    HostileText, ExtractPostTimeTest,
    testing::Values(TimeCase{"earlier time in the name of a late vote",
                             HostileLine(COLON "2006/03/05" SATURDAY " 12:00:00",
                                         "2006/03/05" SATURDAY " 23:30:00", "[[AAAAAAAA-1111111]]"),
                             At(2006, 3, 5, 23, 30, 0)},
                    TimeCase{"year 2000 in the name",
                             HostileLine("x" COLON "2000/01/01" SATURDAY " 00:00:00 y",
                                         "2006/03/05" SATURDAY " 12:00:00", "[[AAAAAAAA-1111111]]"),
                             At(2006, 3, 5, 12, 0, 0)},
                    TimeCase{"second before the epoch in Tokyo in the name",
                             HostileLine(COLON "1970/01/01" SATURDAY " 08:59:59" COLON COLON,
                                         "2006/03/05" SATURDAY " 12:00:01", "[[AAAAAAAA-1111111]]"),
                             At(2006, 3, 5, 12, 0, 1)},
                    TimeCase{"body that ends with a colon",
                             HostileLine("Poster", "2006/03/05" SATURDAY " 12:00:02",
                                         "[[AAAAAAAA-1111111]]" COLON),
                             At(2006, 3, 5, 12, 0, 2)},
                    TimeCase{
                        "stamp after <dd>",
                        HostileLine("Poster", "2006/03/05" SATURDAY " 12:00:03",
                                    COLON "2000/01/01" SATURDAY " 00:00:00 [[AAAAAAAA-1111111]]"),
                        At(2006, 3, 5, 12, 0, 3)},
                    TimeCase{"only the number's colon before <dd>",
                             "<dt>7 " COLON "Poster 2006/03/05" SATURDAY " 12:00:00<dd>" COLON
                             "2000/01/01" SATURDAY " 00:00:00",
                             At(0, 0, 0, 0, 0, 0)},
                    TimeCase{"no <dd>: the second colon, also with a colon in the name",
                             "<dt>7 " COLON "x" COLON "2000/01/01" SATURDAY " 00:00:00" COLON
                             "2006/03/05" SATURDAY " 12:00:00 [[AAAAAAAA-1111111]]",
                             At(2000, 1, 1, 0, 0, 0)}));

// What sscanf makes of the text after the second colon: "%d/%d/%d" on all of
// it, "%d:%d:%d" from 15 bytes on.
SYSTEMTIME ScanfPostTime(const std::string& text) {
  // Unconverted entries are never copied out, since the copying below goes by sscanf's count.
  int f[6] = {};
  // sscanf returns EOF, a negative number, when the text ends before the first number, as with an
  // empty or all-blank text. The copy loops then run zero times.
  const int dateRead = std::sscanf(text.c_str(), "%d/%d/%d", &f[0], &f[1], &f[2]);
  // The length test keeps the pointer inside the string; a text of 15 bytes or fewer has no time
  // part and reads as zero conversions.
  const int timeRead =
      text.size() > 15 ? std::sscanf(text.c_str() + 15, "%d:%d:%d", &f[3], &f[4], &f[5]) : 0;
  SYSTEMTIME expected{};
  uint16_t* fields[6] = {&expected.wYear, &expected.wMonth,  &expected.wDay,
                         &expected.wHour, &expected.wMinute, &expected.wSecond};
  // The cast keeps the low 16 bits, the same narrowing that the parser's table cases expect.
  for (int i = 0; i < dateRead; ++i) *fields[i] = static_cast<uint16_t>(f[i]);
  for (int i = 0; i < timeRead; ++i) *fields[3 + i] = static_cast<uint16_t>(f[3 + i]);
  return expected;
}

SYSTEMTIME ParsedPostTime(const std::string& text) {
  SYSTEMTIME time{};
  ThreadRecord::ExtractPostTime(PostLine(text), time);
  return time;
}

// A number is read wherever the text puts it, however far on: the reading
// matches sscanf on the whole rest of the line.
TEST(ExtractPostTime, MatchesScanfOnTheWholeRestOfTheLine) {
  // The fixed offset of 15 gives odd but defined results here. With 70 leading blanks the date
  // reads normally, while the time scan starts among the blanks, reads 2006 as the hour and stops
  // at the slash. In "+-5/1/1" the padding puts "- 5:1:1" at byte 15, where a sign followed by a
  // blank is no number.
  const std::string texts[] = {
      std::string(70, ' ') + "2006/07/01 12:34:56",
      "2006/07/" + std::string(80, '\t') + "01" SATURDAY " 12:34:56",
      "0000000000000000000000000000000000000000000000000000000000000000000002006/7/1",
      "99999999999999999999/-99999999999999999999/4294967297" SATURDAY,
      "2006/07/01" SATURDAY " -9223372036854775808:9223372036854775807:-0",
      "+-5/1/1" SATURDAY "    - 5:1:1",
      "2006/07/012" SATURDAY "12:34:567",
      "2006/07/01",
      "2006/07/01" SATURDAY " 12:34:56",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(Describe(ParsedPostTime(text)), Describe(ScanfPostTime(text))) << text;
  }
}

// Random texts built from the pieces that a date and a time are made of.
std::string RandomTimeText(std::mt19937& random) {
  // No piece holds a zero byte, "<dd>" or the byte 0x46 that would complete a colon mark after
  // "\x81". PostLine's second colon therefore stays the one that counts, and both readings start
  // at the same byte.
  static const char* const kPieces[] = {
      "0", "1", "2", "5", "9", "00", "07", "2006", "12:34:56", "2006/07/01", "99999999999999999",
      "/", "/", ":", ":", " ", "\t", "+",  "-",    "x",        SATURDAY,     "\x81",
      "\n"};
  std::string text;
  const int pieces = static_cast<int>(random() % 12);
  for (int i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
  return text;
}

TEST(ExtractPostTime, MatchesScanfOnRandomTexts) {
  std::mt19937 random(20060701);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomTimeText(random);
    ASSERT_EQ(Describe(ParsedPostTime(text)), Describe(ScanfPostTime(text))) << text;
  }
}

TEST(ExtractPostTime, LeavesUnreadFieldsAndClearsDayOfWeekAndMilliseconds) {
  // Every field starts out nonzero, so a field that is kept can be told from one that is cleared.
  SYSTEMTIME time = At(1999, 12, 31, 22, 58, 57);
  time.wDayOfWeek = 5;
  time.wMilliseconds = 999;
  // "2006/07" holds two numbers, so only year and month change. Day 31 and 22:58:57 stay from
  // before, while day of week 5 and the 999 milliseconds must be gone.
  ThreadRecord::ExtractPostTime(PostLine("2006/07"), time);
  SYSTEMTIME expected = At(2006, 7, 31, 22, 58, 57);
  EXPECT_EQ(Describe(time), Describe(expected));
}

// ----------------------------------------------------------------- ParsePosts

std::string Summary(const PostRecord& post) {
  std::string text = std::string(post.code) + " |";
  for (const std::string_view name : post.names) {
    text += ' ';
    text += name;
  }
  return text + " | " + Describe(post.postTime);
}

std::vector<std::string> Summaries(const ThreadRecord& thread) {
  std::vector<std::string> out;
  for (const PostRecord& post : thread.posts) out.push_back(Summary(post));
  return out;
}

const SYSTEMTIME kZero{};

// Neither a valid code nor a valid name counts on its own; without "<dt>" the line is not a post
// line.
TEST(ParsePosts, PageWithoutPostLinesGivesNoPosts) {
  ThreadRecord thread;
  thread.ParsePosts({"<html><head><title>vote</title></head>",
                     "<dl>[[ABCDEFGH-1234567]] &lt;&lt;A" AT "W&gt;&gt; outside any post", "<dd>",
                     "", "</dl></html>"});
  EXPECT_TRUE(thread.posts.empty());
}

TEST(ParsePosts, AddsOnePostPerCodedPostLineInPageOrder) {
  ThreadRecord thread;
  thread.ParsePosts({
      "<html><body><dl>",
      PostLine("2006/07/01" SATURDAY " 01:00:00 <dd> [[AAAAAAAA-1111111]] &lt;&lt;A" AT
               "W&gt;&gt;<br>&lt;&lt;B" AT "W&gt;&gt; <br>"),
      PostLine("2006/07/01" SATURDAY " 01:00:05 <dd> no code here &lt;&lt;C" AT "W&gt;&gt;"),
      PostLine("2006/07/01" SATURDAY " 01:00:09 <dd> [[BBBBBBBB-2222222]] only a code"),
      PostLine("2006/07/01" SATURDAY " 01:00:10 <dd> [[CCCCCCCC-3333333]] &lt;&lt;C" AT
               "W&gt;&gt;<dt>13 " COLON "x" COLON "2006/07/01" SATURDAY
               " 02:00:00 <dd>[[DDDDDDDD-4444444]] &lt;&lt;D" AT "W&gt;&gt;"),
      "</dl></body></html>",
  });
  // The last post line holds a second "<dt>" with its own stamp and code, but a line gives one
  // post at most: the first code and the first stamp win, while names are gathered from the whole
  // line, so D joins C. The name on the line without a code is attached to no post.
  const std::vector<std::string> expected = {
      "[[AAAAAAAA-1111111]] | <<A" AT "W>> <<B" AT "W>> | " + Describe(At(2006, 7, 1, 1, 0, 0)),
      "[[BBBBBBBB-2222222]] | | " + Describe(At(2006, 7, 1, 1, 0, 9)),
      "[[CCCCCCCC-3333333]] | <<C" AT "W>> <<D" AT "W>> | " + Describe(At(2006, 7, 1, 1, 0, 10)),
  };
  EXPECT_EQ(Summaries(thread), expected);
}

// A post line without a code is chatter: no post, but its second of the day
// when its stamp reads in full. Lines that are no post line, and stamps cut
// short, give none.
TEST(ParsePosts, ChatterLinesGiveTheirSecondsBesideThePosts) {
  ThreadRecord thread;
  thread.ParsePosts({
      "<html><body><dl>",
      PostLine("2006/07/01" SATURDAY " 01:00:05 <dd> no code here &lt;&lt;C" AT "W&gt;&gt;"),
      PostLine("2006/07/01" SATURDAY " 01:00:09 <dd> [[BBBBBBBB-2222222]] a vote"),
      PostLine("2006/07/01" SATURDAY " 22:59:58 ID:abcdefgh<dd> www"),
      PostLine("2006/07/01" SATURDAY " 12:34 <dd> a stamp without seconds"),
      "chatter outside any post line 2006/07/01 12:00:00",
      "</dl></body></html>",
  });
  ASSERT_EQ(thread.posts.size(), 1u);
  // One entry for the single vote; the three chatter post lines add none.
  EXPECT_EQ(thread.posters.size(), 1u);
  // Seconds since midnight: 01:00:05 is 3600 + 5 = 3605. The stamp "12:34" lacks seconds and so
  // adds no entry.
  EXPECT_EQ(thread.chatterSeconds, (std::vector<int32_t>{3605, 22 * 3600 + 59 * 60 + 58}));
  // The body in place gives the same.
  ThreadRecord inPlace;
  inPlace.ParsePage("<dl>\n" + PostLine("2006/07/01" SATURDAY " 01:00:05 <dd> hi") + "\n");
  EXPECT_EQ(inPlace.chatterSeconds, (std::vector<int32_t>{3605}));
}

TEST(ParsePosts, ZeroByteEndsTheLine) {
  ThreadRecord thread;
  // The zero byte hides a different thing in each line: the post marker, the code, and a second
  // name. Only the third line still yields a post, with the one name before its zero byte.
  thread.ParsePosts({
      "text\0<dt>1 [[AAAAAAAA-1111111]]"s,
      "<dt>1 \0[[BBBBBBBB-2222222]]"s,
      PostLine("2006/07/01" SATURDAY " 01:02:03 [[CCCCCCCC-3333333]] &lt;&lt;A" AT
               "W&gt;&gt;\0&lt;&lt;B" AT "W&gt;&gt;"s),
  });
  const std::vector<std::string> expected = {
      "[[CCCCCCCC-3333333]] | <<A" AT "W>> | " + Describe(At(2006, 7, 1, 1, 2, 3)),
  };
  EXPECT_EQ(Summaries(thread), expected);
}

// The code alone decides whether a post is added. A missing stamp does not drop the vote, it only
// leaves the time zeroed.
TEST(ParsePosts, PostWithoutTwoColonsIsAddedWithTimeUnset) {
  ThreadRecord thread;
  thread.ParsePosts({"<dt>1 " COLON "2006/07/01" SATURDAY " 12:34:56 [[AAAAAAAA-1111111]]"});
  ASSERT_EQ(thread.posts.size(), 1u);
  EXPECT_EQ(thread.posts[0].code, "[[AAAAAAAA-1111111]]");
  EXPECT_EQ(Describe(thread.posts[0].postTime), Describe(kZero));
}

TEST(ParsePosts, AppendsAfterPostsAlreadyHeld) {
  ThreadRecord thread;
  thread.posts.push_back(PostRecord{"[[OLD-POST]]", {"<<Old" AT "W>>"}, At(2006, 6, 30, 1, 0, 0)});
  thread.ParsePosts({PostLine("2006/07/01" SATURDAY " 01:00:00 [[NEW-POST]]")});
  ASSERT_EQ(thread.posts.size(), 2u);
  EXPECT_EQ(thread.posts[0].code, "[[OLD-POST]]");
  EXPECT_EQ(thread.posts[1].code, "[[NEW-POST]]");
}

// ----------------------------------------------------------------------- Load

const SYSTEMTIME kClock = At(2006, 7, 1, 23, 59, 58);
// A plain function, because Env's clock is set to a function's address. It makes the load time
// predictable.
SYSTEMTIME FixedClock() {
  return kClock;
}

// Two votes with a chatter line between them, so a load must give two posts. The second vote ends
// in a carriage return and line feed, which leaves the carriage return on the line after cutting.
const std::string kPage =
    "<html><head><title>vote</title></head><body><dl>\n" +
    PostLine("2006/07/01" SATURDAY " 01:00:00 <dd> [[AAAAAAAA-1111111]] &lt;&lt;A" AT
             "W&gt;&gt; <br>") +
    "\n" + PostLine("2006/07/01" SATURDAY " 01:00:01 <dd> hello") + "\n" +
    PostLine("2006/07/01" SATURDAY " 01:00:02 <dd> [[BBBBBBBB-2222222]]") +
    "\r\n</dl></body></html>\n";

// ------------------------------------------------------------------ ParsePage

// Everything a parse leaves in its thread, one text per post and near miss.
std::vector<std::string> Parse(const ThreadRecord& thread) {
  std::vector<std::string> out;
  for (const PostRecord& post : thread.posts) {
    out.push_back(Summary(post) + " | #" + std::to_string(post.number));
  }
  for (const NearMiss& miss : thread.nearMisses) {
    out.push_back("miss " + std::to_string(static_cast<int>(miss.kind)) + " #" +
                  std::to_string(miss.postNumber) + " " + miss.excerpt);
  }
  out.push_back("omitted " + std::to_string(thread.nearMissesOmitted));
  return out;
}

// A page cut as the fetcher cuts it: at every line feed, no empty last line.
std::vector<std::string> CutAsFetched(std::string_view body) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < body.size();) {
    // For a last line without a line feed, find gives npos and min brings it down to the body's
    // size. "a\n\nb\n" gives "a", "" and "b", and a carriage return stays on its line.
    const size_t end = std::min(body.find('\n', start), body.size());
    lines.emplace_back(body.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The post FindLastPost reads from the end of body, as Parse shows it; empty
// when it finds none.
std::string LastPostFromTheEnd(std::string_view body) {
  PostRecord last;
  if (!ThreadRecord::FindLastPost(body, last)) return "";
  return Summary(last) + " | #" + std::to_string(last.number);
}

// The body path must leave what ParsePosts leaves with the cut lines, on top
// of whatever the thread held before; and reading from the end must find the
// last post that the body gives.
void ExpectBothPathsAgree(const std::string& body) {
  // Returns void because GoogleTest's ASSERT macros need that; a failed assertion leaves this
  // helper, not the test that called it.
  ThreadRecord byLines;
  ThreadRecord byBody;
  // Both threads start with the same old post and near miss, so a path that clears or overwrites
  // earlier records, or counts from them differently, shows up as a difference.
  for (ThreadRecord* thread : {&byLines, &byBody}) {
    thread->posts.push_back(PostRecord{"[[OLD-POST]]", {"<<Old" AT "W>>"}, {}, 3});
    thread->nearMisses.push_back({NearMissKind::kShortCode, 3, "old"});
  }
  byLines.ParsePosts(CutAsFetched(body));
  byBody.ParsePage(body);
  ASSERT_EQ(Parse(byBody), Parse(byLines)) << body;
  // A thread without the old post is needed here, because FindLastPost sees only the body and must
  // find nothing when the body has no post.
  ThreadRecord fresh;
  fresh.ParsePage(body);
  // The empty check comes first, since size() - 1 on an unsigned zero would wrap round to a huge
  // index.
  ASSERT_EQ(LastPostFromTheEnd(body),
            fresh.posts.empty() ? "" : Parse(fresh)[fresh.posts.size() - 1])
      << body;
  ThreadRecord bounded;
  // With the byte bound at its maximum and the name bound at kMaxNamesPerPost, the bounded parse
  // must finish and leave just what ParsePage leaves.
  ASSERT_EQ(bounded.ParsePageWithin(body, {kMaxNamesPerPost, SIZE_MAX}), PageFit::kWithin);
  ASSERT_EQ(Parse(bounded), Parse(fresh)) << body;
}

TEST(ParsePage, AgreesWithParsePostsOnTheFixturePages) {
  std::string handMade;
  for (const std::string& line : handmade::Thread0Lines()) handMade += line + "\n";
  // Covers the ways a body can end or split: empty, only line feeds, carriage returns, and kPage
  // without its final line feed. In the last page a zero byte hides the code on the first line and
  // the whole of the third, so only the middle line can give a post.
  const std::string pages[] = {
      "",
      "\n",
      "\n\n\n",
      "a\nb",
      "a\n\nb\n",
      "a\r\nb\r\n",
      kPage,
      kPage.substr(0, kPage.size() - 1),
      handMade,
      "<dt>1 \0[[BBBBBBBB-2222222]]\n"s +
          PostLine("2006/07/01" SATURDAY " 01:02:03 [[CCCCCCCC-3333333]]\0\0x\n"s) + "\0"s +
          PostLine("[[DDDDDDDD-4444444]]"),
  };
  for (const std::string& page : pages) ExpectBothPathsAgree(page);
  ThreadRecord fromNothing;
  // A default string_view has a null data pointer, unlike "", so this checks that an empty body is
  // handled without touching its bytes.
  fromNothing.ParsePage(std::string_view());
  EXPECT_TRUE(fromNothing.posts.empty());
  EXPECT_TRUE(fromNothing.nearMisses.empty());
  EXPECT_EQ(LastPostFromTheEnd(std::string_view()), "");
}

// Random pages of post lines, markup, zero bytes, carriage returns and empty
// lines, with and without a last line feed; some lines repeat a near miss
// often enough to pass the per-kind bound.
std::string RandomPage(std::mt19937& random) {
  static const std::string kStamps[] = {"2006/07/01" SATURDAY " 01:00:00 ", "2006/07/01 ", "12:34",
                                        ""};
  std::string page;
  const int lines = static_cast<int>(random() % 200);
  for (int i = 0; i < lines; ++i) {
    // Half the lines fall to the default case, which always carries a well-formed code. The others
    // are bare markup, post lines that may or may not hold a code, and a fixed short code without
    // a dash ahead of the "<dt>".
    switch (random() % 6) {
      case 0:
        page += RandomMarkupLine(random);
        break;
      case 1:
        page += "<dt>" + std::to_string(random() % 1000) + " " + RandomMarkupLine(random);
        break;
      case 2:
        page += "[[ab]] <dt>9 " COLON "n" COLON + kStamps[random() % std::size(kStamps)];
        break;
      default:
        page +=
            PostLine(kStamps[random() % std::size(kStamps)] + "<dd> " + RandomMarkupLine(random) +
                     "[[ABCDEFGH-1234567]]" + RandomMarkupLine(random));
        break;
    }
    if (random() % 8 == 0) page += '\r';
    // Comes after the optional carriage return and before the line feed, so the zero byte is the
    // last byte of its line and hides nothing on it.
    if (random() % 16 == 0) page += '\0';
    page += '\n';
  }
  // Every line was ended with a line feed, so this removes exactly that one and leaves the last
  // line unterminated on about half the pages.
  if (random() % 2 == 0 && !page.empty()) page.pop_back();
  return page;
}

TEST(ParsePage, AgreesWithParsePostsOnRandomPages) {
  std::mt19937 random(1151679602);
  for (int i = 0; i < 2000; ++i) ExpectBothPathsAgree(RandomPage(random));
}

// A page of a post of 100 names between two posts of one, and a page of 1000
// bare posts, against bounds just at and just below what they need.
TEST(ParsePageWithin, StopsAtTheFirstLineThatPassesABound) {
  const std::string crowded = hostile::PageWriter::Page({1, 1}) +
                              hostile::PageWriter::Page({1, 100}) +
                              hostile::PageWriter::Page({1, 1});
  ThreadRecord whole;
  whole.ParsePage(crowded);
  ASSERT_EQ(whole.posts.size(), 3u);
  ASSERT_EQ(whole.posts[1].names.size(), 100u);

  ThreadRecord atTheBound;
  // The bound is inclusive: 100 names against a limit of 100 still fit, and the result equals the
  // unbounded parse.
  EXPECT_EQ(atTheBound.ParsePageWithin(crowded, {100, SIZE_MAX}), PageFit::kWithin);
  EXPECT_EQ(Parse(atTheBound), Parse(whole));
  ThreadRecord belowIt;
  // With 99 allowed, parsing ends at the second post. That post is not kept and the third is never
  // reached, which leaves only the first.
  EXPECT_EQ(belowIt.ParsePageWithin(crowded, {99, SIZE_MAX}), PageFit::kTooManyNames);
  EXPECT_EQ(belowIt.posts.size(), 1u) << "the lines before the crowded one";

  const std::string bare = hostile::PageWriter::Page({1000, 0});
  ThreadRecord all;
  all.ParsePage(bare);
  // Measured from an unbounded parse rather than written as a number, so the bound follows the
  // real size of the records.
  const size_t needed = RecordBytes(all);
  ThreadRecord fits;
  EXPECT_EQ(fits.ParsePageWithin(bare, {kMaxNamesPerPost, needed}), PageFit::kWithin);
  EXPECT_EQ(fits.posts.size(), 1000u);
  ThreadRecord passes;
  EXPECT_EQ(passes.ParsePageWithin(bare, {kMaxNamesPerPost, needed / 2}), PageFit::kTooManyBytes);
  EXPECT_LT(passes.posts.size(), 1000u);
  // The records held have already gone past the bound when the parse stops, so a caller must not
  // take the byte limit as a hard ceiling on what the thread then holds.
  EXPECT_GT(RecordBytes(passes), needed / 2);
}

class LoadTest : public testing::Test {
 protected:
  void SetUp() override {
    // The only route registered; any other path on this server answers 404, which the failure test
    // uses. It is set before the server starts, so the page is there for the first request.
    server_.server().Get("/test/read.cgi/vote/1151679601/",
                         [](const httplib::Request&, httplib::Response& response) {
                           response.set_content(kPage, "text/html; charset=Shift_JIS");
                         });
    server_.Start();
    env_.clock = &FixedClock;
  }

  // Loads quietly: the fetcher's counter is not this test's business.
  bool Load(ThreadRecord& thread, const std::string& url) {
    StdoutCapture capture;
    const bool ok = thread.Load(env_, url.c_str(), nullptr);
    // Ends the capture before returning, so that output from the test's own checks is not
    // swallowed.
    capture.Finish();
    return ok;
  }

  Env env_;
  LoopbackServer server_;
};

TEST_F(LoadTest, SuccessSetsTheRecordAndAppendsPosts) {
  ThreadRecord thread;
  // Shows that a successful load replaces url, loaded and loadTime but adds its posts behind those
  // already held.
  thread.posts.push_back(PostRecord{"[[OLD-POST]]", {}, {}});
  const std::string url = server_.Url("/test/read.cgi/vote/1151679601/");
  ASSERT_TRUE(Load(thread, url));
  EXPECT_EQ(thread.url, url);
  EXPECT_TRUE(thread.loaded);
  EXPECT_EQ(Describe(thread.loadTime), Describe(kClock));
  const std::vector<std::string> expected = {
      "[[OLD-POST]] | | " + Describe(kZero),
      "[[AAAAAAAA-1111111]] | <<A" AT "W>> | " + Describe(At(2006, 7, 1, 1, 0, 0)),
      "[[BBBBBBBB-2222222]] | | " + Describe(At(2006, 7, 1, 1, 0, 2)),
  };
  EXPECT_EQ(Summaries(thread), expected);
}

TEST_F(LoadTest, FailedFetchLeavesTheRecordAsItWas) {
  ThreadRecord thread;
  // Every field gets a recognisable value before the fetch, so a failed load that writes any of
  // them, even just clearing the posts or the loaded flag, is caught below.
  thread.url = "http://old.example/";
  thread.loaded = true;
  thread.loadTime = At(2006, 6, 30, 12, 0, 0);
  thread.posts.push_back(PostRecord{"[[OLD-POST]]", {"<<Old" AT "W>>"}, At(2006, 6, 30, 1, 0, 0)});
  EXPECT_FALSE(Load(thread, server_.Url("/test/read.cgi/vote/404/")));
  EXPECT_EQ(thread.url, "http://old.example/");
  EXPECT_TRUE(thread.loaded);
  EXPECT_EQ(Describe(thread.loadTime), Describe(At(2006, 6, 30, 12, 0, 0)));
  const std::vector<std::string> expected = {"[[OLD-POST]] | <<Old" AT "W>> | " +
                                             Describe(At(2006, 6, 30, 1, 0, 0))};
  EXPECT_EQ(Summaries(thread), expected);
}

}  // namespace
