/*
 * Checks what a parse stores about a post's writer: board id, trip, mail, the hashes of the name
 * field and of the words, and the second of the day. Line assembles one post line from a name
 * field, a stamp and a body; Parsed runs that line alone through ParsePosts and returns the first
 * entry of posters. Hashes are compared between two parses and never with a fixed number, so the
 * tests pin down which inputs must hash alike, not the hash function.
 */
#include "board/poster_features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "counting/records.h"

namespace {

// Macros rather than constants, so that they join neighbouring literals and still end the hex
// escape: written in one literal, \x9F followed by ABCDEFGH would be read as a single overlong
// escape.
#define COLON "\x81\x46"
#define AT "\x81\x97"
#define DIAMOND "\x81\x9F"
#define NAMELESS "\x96\xbc\x96\xb3\x82\xb5\x82\xb3\x82\xf1"

const std::string kName = "&lt;&lt;sakura" AT "work&gt;&gt;";
// As long as kName and different only in the letters before the sign, so swapping the two changes
// no position in a body.
const std::string kOtherName = "&lt;&lt;hikari" AT "work&gt;&gt;";

// A post line as the board writes it: the name field as given, then the stamp,
// what follows it in the header, and the body.
std::string Line(const std::string& nameField, const std::string& afterStamp,
                 const std::string& body, const std::string& time = "12:34:56") {
  // afterStamp follows the time with nothing between, so callers bring its leading blank. Every
  // body also gets a blank before it and " <br><br>" behind it, which must not count as words.
  return "<dt>7 " COLON + nameField + COLON "2006/07/01(\x93\x79) " + time + afterStamp + "<dd> " +
         body + " <br><br>";
}

std::string Plain(const std::string& name = NAMELESS) {
  return "<font color=green><b>" + name + "</b></font>";
}

// The features the parser stores for the one post of line.
PosterFeatures Parsed(const std::string& line) {
  ThreadRecord thread;
  thread.ParsePosts({line});
  // EXPECT, since gtest's ASSERT cannot stand in a function that returns a value; a line that gave
  // no post goes on to the guarded return below.
  EXPECT_EQ(thread.posts.size(), 1u) << line;
  EXPECT_EQ(thread.posters.size(), thread.posts.size());
  return thread.posters.empty() ? PosterFeatures{} : thread.posters[0];
}

// A code and a name with no words beside them. The code makes the line a post, and whatever a test
// adds around kVote is the poster's own text.
const std::string kVote = "[[ABCDEFG-12345678]]<br>" + kName;

TEST(PosterFeaturesTest, BoardIdFollowsTheStamp) {
  const struct {
    const char* what;
    std::string line;
    std::string id;
  } cases[] = {
      {"eight characters", Line(Plain(), " ID:AbCd1234", kVote), "AbCd1234"},
      {"dots, slashes and plus signs", Line(Plain(), " ID:a.b/c+d9", kVote), "a.b/c+d9"},
      {"a long one is cut", Line(Plain(), " ID:ABCDEFGHIJKLMNO", kVote), "ABCDEFGHIJKL"},
      {"seven characters are none", Line(Plain(), " ID:AbCd123", kVote), ""},
      {"the first one that is long enough", Line(Plain(), " ID:??? ID:Zz9Zz9Zz", kVote),
       "Zz9Zz9Zz"},
      {"one in the name field is none", Line(Plain("ID:AbCd1234"), "", kVote), ""},
      {"one in the body is none", Line(Plain(), "", kVote + " ID:AbCd1234"), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Parsed(c.line).BoardId(), c.id) << c.what;
  }
}

// Mail that is too long is cut, to ten bytes here, but a trip of the wrong length is dropped
// whole: thirteen characters give no trip, not the first twelve.
TEST(PosterFeaturesTest, TripAndMailComeFromTheNameField) {
  const struct {
    const char* what;
    std::string nameField;
    std::string trip;
    std::string mail;
  } cases[] = {
      {"the default name", Plain(), "", ""},
      {"mail", "<a href=\"mailto:sage\"><b>" NAMELESS "</b></a>", "", "sage"},
      {"a long mail address is cut", "<a href=\"mailto:someone@example.org\"><b>x</b></a>", "",
       "someone@ex"},
      {"a trip of ten", "<b>" NAMELESS " </b>" DIAMOND "Ab.d/fGh12<b></b>", "Ab.d/fGh12", ""},
      {"a trip of eight with mail", "<a href=\"mailto:sage\"><b>x" DIAMOND "ABCDEFGH</b></a>",
       "ABCDEFGH", "sage"},
      {"seven characters are no trip", "<b>x" DIAMOND "ABCDEFG</b>", "", ""},
      {"thirteen are no trip", "<b>x" DIAMOND "ABCDEFGHIJKLM</b>", "", ""},
  };
  for (const auto& c : cases) {
    // The id behind the stamp has a trip's length, yet must not turn up as one in the cases that
    // expect none.
    const PosterFeatures f = Parsed(Line(c.nameField, " ID:AbCd1234", kVote));
    EXPECT_EQ(f.Trip(), c.trip) << c.what;
    EXPECT_EQ(f.Mail(), c.mail) << c.what;
  }
}

TEST(PosterFeaturesTest, NameFieldHashIgnoresTagsMailAndTrip) {
  const uint32_t plain = Parsed(Line(Plain(), "", kVote)).nameFieldHash;
  EXPECT_EQ(
      Parsed(Line("<a href=\"mailto:sage\"><b>" NAMELESS "</b></a>", "", kVote)).nameFieldHash,
      plain);
  EXPECT_EQ(Parsed(Line("<b>" NAMELESS " </b>" DIAMOND "ABCDEFGH<b></b>", "", kVote)).nameFieldHash,
            plain);
  EXPECT_NE(Parsed(Line(Plain("voter12"), "", kVote)).nameFieldHash, plain);
  // The same characters in another order, so the hash has to depend on their positions too.
  EXPECT_NE(Parsed(Line(Plain("voter12"), "", kVote)).nameFieldHash,
            Parsed(Line(Plain("voter21"), "", kVote)).nameFieldHash);
}

// A page reads a name field once for the posts that repeat it: each post of
// one page still gets what its own name field gives, alone.
TEST(PosterFeaturesTest, NameFieldsOfOnePageAreEachPostsOwn) {
  // Repeats stand both side by side (0 and 1, 4 and 5) and apart (3 and 8 after other fields), so
  // a result reused for the wrong post shows up.
  const std::string fields[] = {
      Plain(),
      Plain(),
      "<a href=\"mailto:sage\"><b>" NAMELESS "</b></a>",
      Plain(),
      "<b>x" DIAMOND "ABCDEFGH</b>",
      "<b>x" DIAMOND "ABCDEFGH</b>",
      "<a href=\"mailto:age\"><b>x</b></a>",
      Plain("voter12"),
      Plain(),
  };
  std::vector<std::string> lines;
  for (const std::string& field : fields) lines.push_back(Line(field, "", kVote));
  ThreadRecord page;
  page.ParsePosts(lines);
  ASSERT_EQ(page.posters.size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const PosterFeatures alone = Parsed(lines[i]);
    EXPECT_EQ(page.posters[i].nameFieldHash, alone.nameFieldHash) << i;
    EXPECT_EQ(page.posters[i].Trip(), alone.Trip()) << i;
    EXPECT_EQ(page.posters[i].Mail(), alone.Mail()) << i;
  }
  // Fixed values as well, because the loop would also pass if both parses lost the trip or the
  // mail.
  EXPECT_EQ(page.posters[4].Trip(), "ABCDEFGH");
  EXPECT_EQ(page.posters[6].Mail(), "age");
  EXPECT_NE(page.posters[7].nameFieldHash, page.posters[8].nameFieldHash);
}

TEST(PosterFeaturesTest, WordsHashReadsThePostersOwnWords) {
  const auto body = [](const std::string& text) { return Parsed(Line(Plain(), "", text)); };
  const PosterFeatures base = body("[[ABCDEFG-12345678]]<br>" + kName + "<br>yoroshiku onegai");
  const struct {
    const char* what;
    std::string text;
    // Whether the text must hash like base, whose own words are "yoroshiku onegai" once code and
    // name are taken out.
    bool sameWords;
  } cases[] = {
      {"another code", "[[ZZZZZZZ-99999999]]<br>" + kName + "<br>yoroshiku onegai", true},
      {"other blanks", "[[ZZZZZZZ-99999999]] \t" + kName + "&nbsp;<br> yoroshiku&nbsp;onegai",
       true},
      {"the code at the end", kName + " yoroshiku onegai <br>[[ZZZZZZZ-99999999]]", true},
      {"another name", "[[ABCDEFG-12345678]]<br>" + kOtherName + "<br>yoroshiku onegai", true},
      {"another word", "[[ABCDEFG-12345678]]<br>" + kName + "<br>yoroshiku", false},
      {"words joined", "[[ABCDEFG-12345678]]<br>" + kName + "<br>yoroshikuonegai", false},
      {"the words before the name", "yoroshiku onegai [[ABCDEFG-12345678]]<br>" + kName, true},
      {"a name inside the words", "yoroshiku " + kName + " onegai [[QQQQQQQ-00000000]]", true},
  };
  for (const auto& c : cases) {
    const PosterFeatures f = body(c.text);
    EXPECT_EQ(f.wordsHash == base.wordsHash, c.sameWords) << c.what;
  }
  EXPECT_EQ(body("[[ABCDEFG-12345678]] " + kName).wordsHash,
            body(kName + "<br>[[QQQQQQQ-00000000]]").wordsHash)
      << "a vote of names alone has no words of its own, however it is laid out";
  // Words longer than one step of 16 bytes are told apart by every byte, and
  // read the same at the body's end as in its middle.
  const std::string longWord = "abcdefghijklmnopqrstuvwxyz0123456789";
  // The word has 36 bytes, so these offsets fall in the first step of 16, in the second, and on
  // the last of the four bytes left over.
  for (size_t at : {0u, 17u, 35u}) {
    std::string other = longWord;
    other[at] = '!';
    EXPECT_NE(body(kVote + " " + longWord + " ok").wordsHash,
              body(kVote + " " + other + " ok").wordsHash)
        << at;
  }
  EXPECT_EQ(body(kVote + " ok " + longWord).wordsHash,
            body(kVote + "<br>ok&nbsp;" + longWord + "  ").wordsHash);
}

// The body is read 64 bytes at a time: a word, a blank, a code or a name
// that runs across the edge of those reads hashes as it does anywhere else.
TEST(PosterFeaturesTest, WordsHashIsTheSameWhereverTheBodyStands) {
  const auto words = [](const std::string& body) {
    return Parsed(Line(Plain(), "", body)).wordsHash;
  };
  // 112 bytes in all, so it crosses at least one 64-byte edge at every shift.
  const std::string longName = "&lt;&lt;" + std::string(90, 'n') + AT "work&gt;&gt;";
  const struct {
    const char* what;
    std::string body;
    // The same words as plain text. A name or code taken out parts its neighbours as a blank does:
    // "ab", longName and "cd ef" hash as "ab cd ef", not "abcd ef". An opening without its closing
    // stays part of the words.
    std::string sameWords;
  } cases[] = {
      {"words", kVote + " yoroshiku onegai shimasu", "yoroshiku onegai shimasu"},
      {"line breaks", kVote + "<br>yoroshiku<br>onegai<br><br>shimasu", "yoroshiku onegai shimasu"},
      {"non-breaking spaces", kVote + "&nbsp;yoroshiku&nbsp;&nbsp;onegai", "yoroshiku onegai"},
      {"a name between words", "yoroshiku" + kName + "onegai " + kVote, "yoroshiku onegai"},
      {"a name longer than a read", kVote + " ab" + longName + "cd ef", "ab cd ef"},
      {"a code between words", "yoroshiku[[ZZZZZZZ-99999999]]onegai " + kName, "yoroshiku onegai"},
      {"a word longer than a read", kVote + " " + std::string(80, 'w') + " x",
       std::string(80, 'w') + " x"},
      {"an opening never closed", kVote + " ab &lt;&lt;cd [[ef", "ab &lt;&lt;cd [[ef"},
  };
  for (const auto& c : cases) {
    const uint64_t expected = words(kVote + " " + c.sameWords);
    // Shifts 0 to 64 already put each byte of the body at every place in a 64-byte read; the
    // leading blanks add no word, so the hash must not move.
    for (size_t shift = 0; shift <= 70; ++shift) {
      EXPECT_EQ(words(std::string(shift, ' ') + c.body), expected)
          << c.what << ", shifted " << shift;
    }
  }
}

TEST(PosterFeaturesTest, SecondOfTheDayIsTheStampsTime) {
  // 43200 + 2040 + 56 = 45296. Without seconds the same time gives 45240, and an hour of 25 gives
  // -1, which no real time yields, since midnight is 0.
  EXPECT_EQ(Parsed(Line(Plain(), "", kVote, "12:34:56")).secondOfDay, 12 * 3600 + 34 * 60 + 56);
  EXPECT_EQ(Parsed(Line(Plain(), "", kVote, "01:00:00")).secondOfDay, 3600);
  // Without seconds the stamp names its minute.
  EXPECT_EQ(Parsed(Line(Plain(), "", kVote, "12:34")).secondOfDay, 12 * 3600 + 34 * 60);
  // A stamp that names no time of the day.
  EXPECT_EQ(Parsed(Line(Plain(), "", kVote, "25:00:00")).secondOfDay, -1);
}

TEST(PosterFeaturesTest, EveryParsedPostHasItsFeaturesInBothParses) {
  std::string page;
  std::vector<std::string> lines;
  for (int i = 0; i < 5; ++i) {
    lines.push_back(Line(Plain(), " ID:Poster00" + std::to_string(i), kVote));
    // Has the colons but no code, so it gives no post. Ten lines therefore make five posts, and
    // posters must be indexed by post, not by line.
    lines.push_back("<dt>chatter " COLON "x" COLON "no code here");
  }
  for (const std::string& line : lines) page += line + "\n";
  ThreadRecord fromLines, fromPage;
  fromLines.ParsePosts(lines);
  fromPage.ParsePage(page);
  ASSERT_EQ(fromLines.posts.size(), 5u);
  ASSERT_EQ(fromLines.posters.size(), 5u);
  ASSERT_EQ(fromPage.posters.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(fromLines.posters[i].BoardId(), "Poster00" + std::to_string(i));
    EXPECT_EQ(fromPage.posters[i].BoardId(), fromLines.posters[i].BoardId());
    EXPECT_EQ(fromPage.posters[i].wordsHash, fromLines.posters[i].wordsHash);
    // PosterOf hands out the address of the stored entry, not of a copy.
    EXPECT_EQ(fromLines.PosterOf(i), &fromLines.posters[i]);
  }
  // A record whose posts were made some other way has no features to give.
  ThreadRecord made;
  // Posts 0 and 1 exist but posters is empty, so PosterOf must answer null instead of indexing by
  // the post's number.
  made.posts.resize(2);
  EXPECT_EQ(made.PosterOf(0), nullptr);
}

}  // namespace
