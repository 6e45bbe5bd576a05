// The outputs that explain a count (JSON, CSV, audit page), written for the
// hand-made day and read back: JSON with nlohmann, CSV with a small RFC 4180
// reader, the page as text.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "counting/vote_audit.h"
#include "report/audit_page.h"
#include "report/result_csv.h"
#include "report/result_json.h"
#include "tests/support/csv_text.h"
#include "tests/support/hand_made_day.h"
#include "tests/support/written_output.h"
#include "text/json_text.h"
#include "text/sjis_to_utf8.h"

namespace {

// UTF-8 of the hand-made names.
const std::string kSakura = "<<さくら＠作品>>";
const std::string kHikari = "<<ひかり＠作品>>";
const std::string kTsubasa = "<<つばさ＠作品>>";

class ExplainOutputsTest : public testing::Test {
 protected:
  ExplainOutputsTest() : cache_(handmade::Cache()), options_(handmade::Options()) {
    cache_.Tally(result_, options_, LocalTimeNow, &audit_);
  }
  CountReport Report() const { return {cache_, options_, result_, audit_, "http://board.test"}; }

  ThreadCache cache_;
  CounterOptions options_;
  TallyResult result_;
  VoteAudit audit_;
};

TEST_F(ExplainOutputsTest, JsonReadsBackWithTheCountAndEveryVerdict) {
  const std::string text = Written([&](std::FILE* out) { return WriteResultJson(out, Report()); });
  // parse throws on malformed JSON and on strings that are not valid UTF-8, so this line already
  // fails the test for either.
  const nlohmann::json doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["contestDate"], "2006/07/01");
  EXPECT_EQ(doc["maxNamesPerVote"], 1);
  EXPECT_EQ(doc["nameListApplied"], true);
  EXPECT_EQ(doc["board"], "http://board.test");
  // The four counters below share out the total: 3 + 1 + 1 + 9 = 14.
  EXPECT_EQ(doc["totalVotes"], 14);
  EXPECT_EQ(doc["invalidTimeVotes"], 3);
  EXPECT_EQ(doc["repeatedCodeVotes"], 1);
  EXPECT_EQ(doc["tooManyNamesVotes"], 1);
  EXPECT_EQ(doc["validVotes"], 9);

  // Sizes are ASSERTed before elements are read, since indexing a const nlohmann array past its
  // end is undefined.
  ASSERT_EQ(doc["groups"].size(), 2u);
  EXPECT_EQ(doc["groups"][0]["title"], "グループ１");
  EXPECT_EQ(doc["groups"][0]["names"], nlohmann::json({kSakura, kHikari}));

  // Names in ranklist order with their rank in each table that lists them.
  const nlohmann::json& names = doc["names"];
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0]["name"], kSakura);
  EXPECT_EQ(names[0]["votes"], 2);
  EXPECT_EQ(names[0]["ranks"], nlohmann::json::parse(R"([{"table":0,"rank":1}])"));
  // The hex is that of the name's bytes in the hand-made day, not of the UTF-8 constant with the
  // same short name in this file.
  EXPECT_EQ(names[0]["nameHex"], HexOfBytes(handmade::kSakura));
  // Equal votes stay in byte order here: つばさ (82 C2) before ひかり (82 D0).
  EXPECT_EQ(names[1]["name"], kTsubasa);
  EXPECT_EQ(names[1]["ranks"], nlohmann::json::parse(R"([{"table":1,"rank":1}])"));
  // Third in the overall order but second in table 0: the rank counts only the names of its own
  // table.
  EXPECT_EQ(names[2]["name"], kHikari);
  EXPECT_EQ(names[2]["ranks"], nlohmann::json::parse(R"([{"table":0,"rank":2}])"));
  ASSERT_EQ(doc["tables"].size(), 3u);
  EXPECT_EQ(doc["tables"][2]["remainder"], true);
  // Each name with votes is already in table 0 or 1, which leaves the remainder table empty.
  EXPECT_EQ(doc["tables"][2]["rows"], 0);

  ASSERT_EQ(doc["threads"].size(), 3u);
  EXPECT_EQ(doc["threads"][0]["url"], handmade::kUrl0);
  EXPECT_EQ(doc["threads"][0]["status"], "counted");
  EXPECT_EQ(doc["threads"][0]["posts"], 14);
  EXPECT_EQ(doc["threads"][0]["lastPostTime"], "2006/07/01 22:00:00");
  EXPECT_EQ(doc["threads"][1]["status"], "not-loaded");
  EXPECT_EQ(doc["threads"][2]["status"], "before-window");

  // 14 counted posts, then the two of the skipped threads.
  const nlohmann::json& verdicts = doc["verdicts"];
  ASSERT_EQ(verdicts.size(), 16u);
  EXPECT_EQ(verdicts[0]["post"], 1);
  EXPECT_EQ(verdicts[0]["code"], handmade::kCodeA);
  EXPECT_EQ(verdicts[0]["names"], nlohmann::json({kSakura}));
  EXPECT_EQ(verdicts[0]["time"], "2006/07/01 10:00:00");
  EXPECT_EQ(verdicts[0]["verdict"], "valid");
  EXPECT_EQ(verdicts[1]["verdict"], "repeated-code");
  // The thread is an index from 0 while the post is its number from 1, so this points at
  // verdicts[0].
  EXPECT_EQ(verdicts[1]["firstUse"], nlohmann::json::parse(R"({"thread":0,"post":1})"));
  // These three time faults are the 3 counted in invalidTimeVotes.
  EXPECT_EQ(verdicts[2]["timeFault"], "before-window");
  EXPECT_EQ(verdicts[3]["timeFault"], "after-window");
  EXPECT_EQ(verdicts[4]["timeFault"], "other-day");
  EXPECT_EQ(verdicts[5]["verdict"], "too-many-names");
  EXPECT_EQ(verdicts[5]["overGroup"], "グループ１");
  // Thread 0 fills indexes 0 to 13, so the posts of the skipped threads follow at 14 and 15.
  EXPECT_EQ(verdicts[14]["verdict"], "thread-skipped");
  EXPECT_EQ(verdicts[14]["thread"], 1);
  EXPECT_EQ(verdicts[14]["threadStatus"], "not-loaded");
  EXPECT_EQ(verdicts[15]["threadStatus"], "before-window");

  const nlohmann::json& misses = doc["nearMisses"];
  ASSERT_EQ(misses.size(), 10u);
  // This near miss comes from the name list and not from a post, so it has no thread to point to.
  EXPECT_TRUE(misses[0]["thread"].is_null());
  EXPECT_EQ(misses[0]["kind"], "unmatchable-list-name");
  EXPECT_EQ(misses[0]["text"], "<<ゆき&nbsp;＠作品>>");
  EXPECT_EQ(misses[1]["kind"], "brackets-without-code");
  EXPECT_EQ(misses[1]["post"], 7);
  EXPECT_EQ(misses[9]["kind"], "long-code");
  EXPECT_EQ(doc["nearMissesOmitted"], 0);
}

TEST_F(ExplainOutputsTest, CsvReadsBackAsTheRanklistRanksIt) {
  // The comma and the quotes force the writer to quote the field and double its quotes. The tally
  // has already run, so the expected rows also show that the title is read from the options when
  // the file is written.
  options_.groups[0].title = "A, \"quoted\" group";
  const std::string text =
      Written([&](std::FILE* out) { return WriteResultCsv(out, result_, options_); });
  const std::vector<std::vector<std::string>> rows = ReadCsv(text);
  // The fourth list name has a group row but no rank row, as it got no votes, and the empty
  // remainder table adds no row.
  const std::vector<std::vector<std::string>> expected = {
      {"record", "table", "rank", "name", "votes"},
      {"counter", "", "", "totalVotes", "14"},
      {"counter", "", "", "invalidTimeVotes", "3"},
      {"counter", "", "", "repeatedCodeVotes", "1"},
      {"counter", "", "", "tooManyNamesVotes", "1"},
      {"counter", "", "", "validVotes", "9"},
      {"group", "A, \"quoted\" group", "", kSakura, ""},
      {"group", "A, \"quoted\" group", "", kHikari, ""},
      {"group", "グループ２", "", kTsubasa, ""},
      {"group", "グループ２", "", "<<ゆき&nbsp;＠作品>>", ""},
      {"rank", "A, \"quoted\" group", "1", kSakura, "2"},
      {"rank", "A, \"quoted\" group", "2", kHikari, "1"},
      {"rank", "グループ２", "1", kTsubasa, "1"},
  };
  EXPECT_EQ(rows, expected);
}

TEST_F(ExplainOutputsTest, AuditPageHoldsEveryCodeCounterAndKind) {
  const std::string page = Written([&](std::FILE* out) { return WriteAuditPage(out, Report()); });
  // rfind with position 0 can match only at the start, so this tests how the page begins.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  // The closing "<" keeps a longer number such as 140 from matching.
  EXPECT_NE(page.find("id=\"totalVotes\">14<"), std::string::npos);
  EXPECT_NE(page.find("id=\"validVotes\">9<"), std::string::npos);
  // Walks the skipped threads too, so the codes of their posts must also be on the page.
  for (const ThreadRecord& thread : cache_.threads) {
    for (const PostRecord& post : thread.posts) {
      EXPECT_NE(page.find(post.code), std::string::npos) << post.code;
    }
  }
  // Visits the kinds by value up to kUnmatchableListName; a kind added after it needs a new bound
  // here.
  for (int k = 0; k <= static_cast<int>(NearMissKind::kUnmatchableListName); ++k) {
    const std::string name(NearMissKindName(static_cast<NearMissKind>(k)));
    EXPECT_NE(page.find(">" + name + "<"), std::string::npos) << name;
  }
  // Links to the posts on the board, the first use of a repeated code among them.
  EXPECT_NE(page.find(std::string("href=\"") + handmade::kUrl0 + "2\""), std::string::npos);
  EXPECT_NE(page.find("used first in <a href=\"" + std::string(handmade::kUrl0) + "1\""),
            std::string::npos);
  EXPECT_NE(page.find("&lt;&lt;さくら＠作品&gt;&gt;"), std::string::npos);
  EXPECT_NE(page.find("グループ１"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);
  // Three chart series (three names have valid votes), each a polyline.
  size_t series = 0;
  for (size_t at = page.find("class=\"series\""); at != std::string::npos;
       at = page.find("class=\"series\"", at + 1)) {
    ++series;
  }
  EXPECT_EQ(series, 3u);
}

TEST_F(ExplainOutputsTest, MarkupInBoardTextIsEscapedOnThePage) {
  cache_.threads[0].posts[0].names = {"<<\"><script>x</script>＠>>"};
  // A raw quote in the address would end the href attribute and let the rest become an attribute
  // of its own.
  cache_.threads[0].url = "http://board.test/\"onmouseover=\"x/";
  const std::string page = Written([&](std::FILE* out) { return WriteAuditPage(out, Report()); });
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("\"onmouseover"), std::string::npos);
}

// The control bytes of a hostile board in every kind of text the outputs show;
// tab, carriage return and line feed pass.
TEST_F(ExplainOutputsTest, NoOutputCarriesAControlByte) {
  const std::string controls("\x00\x01\x07\x08\x1b[31m\x7f\x1f", 10);
  cache_.threads[0].url = std::string(handmade::kUrl0) + controls;
  PostRecord& post = cache_.threads[0].posts[0];
  post.code = "[[" + controls + "-x]]";  // a code holds 20 bytes at most
  // Edits copies of the names and assigns the list back. Position 2 lies just behind "<<", so the
  // brackets stay whole.
  std::vector<std::string> names = post.names.Strings();
  names[0].insert(2, controls);
  post.names = names;
  // The bytes 82 B3 are さ, so control bytes are also tried behind a two-byte character. The CSV
  // writer is given neither cache nor audit, so this title is what brings them into its output.
  options_.groups[0].title = "\x82\xB3" + controls + "\t";
  const struct {
    const char* label;
    std::function<bool(std::FILE*)> write;
  } writers[] = {
      {"audit page", [&](std::FILE* out) { return WriteAuditPage(out, Report()); }},
      {"JSON", [&](std::FILE* out) { return WriteResultJson(out, Report()); }},
      {"CSV", [&](std::FILE* out) { return WriteResultCsv(out, result_, options_); }},
  };
  for (const auto& writer : writers) {
    SCOPED_TRACE(writer.label);
    const std::string text = Written(writer.write);
    for (const char c : text) {
      // Where char is signed, the bytes of UTF-8 characters are negative and would count as below
      // 0x20 without this cast.
      const auto byte = static_cast<unsigned char>(c);
      const bool control = (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte == 0x7F;
      ASSERT_FALSE(control) << "byte " << static_cast<int>(byte);
    }
    // An escaped ESC would pass the byte loop above and turn back into the control byte once the
    // JSON is parsed.
    EXPECT_EQ(text.find("\\u001b"), std::string::npos) << "no escaped ESC in the JSON either";
    // Shows that the text did reach the output: ESC became U+FFFD (EF BF BD) and the printable
    // rest of the sequence stayed.
    EXPECT_NE(text.find("\xEF\xBF\xBD[31m"), std::string::npos);
  }
}

TEST(SjisToUtf8Test, ConvertsAndMarksBadBytes) {
  // One converter serves all cases, so they also show that a bad or long text leaves nothing
  // behind for the next.
  SjisToUtf8 convert;
  // Some Shift_JIS tables map 5C and 7E to the yen sign and the overline; here both must stay
  // ASCII.
  EXPECT_EQ(convert.Convert("plain \\ ~"), "plain \\ ~");
  EXPECT_EQ(convert.Convert("\x82\xB3\x82\xAD\x82\xE7"), "さくら");
  EXPECT_EQ(convert.Convert("\x81\x97"), "＠");
  EXPECT_EQ(convert.Convert("\x87\x40"), "①");  // a vendor character of CP932
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one.
  // The bad byte gives one mark and the "b" after it survives.
  EXPECT_EQ(convert.Convert("a\x80"
                            "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(convert.Convert("a\x82"), "a\xEF\xBF\xBD");  // cut at the end
  std::string many, manyUtf8;
  // 2000 bytes go in and 3000 come out, as さ takes two bytes in CP932 and three in UTF-8.
  for (int i = 0; i < 1000; ++i) many += "\x82\xB3", manyUtf8 += "さ";  // beyond one buffer
  EXPECT_EQ(convert.Convert(many), manyUtf8);
  EXPECT_EQ(convert.Convert(""), "");
  // The explicit length of 7 keeps the text from ending at the NUL. NUL, ESC and DEL give one mark
  // each.
  EXPECT_EQ(convert.Convert(std::string("a\0\x1b\x7f\t\r\n", 7)),
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\t\r\n");
  // Control bytes must be replaced in text that needs conversion too, not just in ASCII text.
  EXPECT_EQ(convert.Convert("\x82\xB3\x07"), "さ\xEF\xBF\xBD");
}

// A season's counts hand in names that die with their count: the cache keeps
// its own copy of each, and converts each text once.
TEST(SjisToUtf8Test, CacheKeepsItsOwnCopyOfEachText) {
  const std::string sakura =
      "\x82\xB3\x82\xAD\x82\xE7\x82\xB3\x82\xAD\x82\xE7\x82\xB3\x82\xAD\x82\xE7";
  SjisToUtf8Cache cache;
  const std::string* first = nullptr;
  {
    const std::string gone = sakura;  // long enough to live on the heap
    first = &cache.Of(gone);
  }
  EXPECT_EQ(cache.Of(std::string(sakura.size(), 'x')), std::string(sakura.size(), 'x'));
  EXPECT_EQ(&cache.Of(sakura), first) << "converted once";
  EXPECT_EQ(*first, "さくらさくらさくら");
}

// The test that lets text through unconverted, eight bytes at a time: a control
// byte at any place of a word, and the ones next to the control range, pass
// or not as they should.
TEST(SjisToUtf8Test, PlainAsciiTextIsTextWithoutControlBytes) {
  // 17 bytes are two words of eight and one left over: places 0 to 7, 8 to 15, and 16 for the
  // tail.
  for (size_t at = 0; at < 17; ++at) {
    for (const unsigned char byte :
         {0x00, 0x01, 0x09, 0x0A, 0x0D, 0x1B, 0x1F, 0x20, 0x7E, 0x7F, 0x80, 0xFF}) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(byte);
      const bool plain =
          byte == 0x09 || byte == 0x0A || byte == 0x0D || byte == 0x20 || byte == 0x7E;
      // int{byte} makes the message show a number instead of a raw character.
      EXPECT_EQ(IsPlainAsciiText(text), plain) << "byte " << int{byte} << " at " << at;
    }
  }
}

}  // namespace
