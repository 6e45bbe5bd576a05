// Evidence kept as forms and values: its English is the text as it always
// read (the JSON's bytes), and a page in Japanese shows each form translated
// with the same values, in the order the translation puts them.
#include "review/evidence_text.h"

#include <gtest/gtest.h>

#include <string>

#include "counting/post_text.h"
#include "platform/text_catalogue.h"
#include "review/review_day.h"

namespace review {
namespace {

class EvidenceTextTest : public testing::Test {
 protected:
  void TearDown() override { SetTextLanguage(TextLanguage::kEnglish); }

  // As a page shows it: forms through Tr, each piece of data marked.
  static std::string Shown(const EvidenceText& text) {
    return ShownText(
        text, [](const char* form) { return std::string(Tr(form)); },
        [](std::string_view data) {
          std::string marked = "[";
          marked.append(data).append("]");
          return marked;
        });
  }
};

// Board bytes stay as they are, even where they look like a marker, and the
// pieces of a run follow one another.
TEST_F(EvidenceTextTest, EnglishKeepsTheBoardsBytesAndTheFormsAsWritten) {
  EvidenceText evidence;
  Append(evidence, Words(TrLater("{1} is on {2} valid votes, each with a code of its own, from {3} "
                                 "to {4} ({5})."),
                         {Words(TrLater("The trip {1}"), {Data("\x81\x9F{2}x")}), NumberData(4),
                          ClockData(3723), ClockData(7325), DurationWords(3602)}));
  Append(evidence, Words(TrLater(" All of them vote for {1}."),
                         {ListOf({Data("<<\x83\x41>>"), Data("b"), Data("c")})}));
  EXPECT_EQ(EnglishText(evidence),
            "The trip \x81\x9F{2}x is on 4 valid votes, each with a code of its own, from 01:02:03 "
            "to 02:02:05 (60 minutes). All of them vote for <<\x83\x41>>, b, c.");
  EXPECT_EQ(EnglishText(ListOf({})), "");
}

TEST_F(EvidenceTextTest, DurationsReadAsBefore) {
  const std::pair<int32_t, const char*> cases[] = {
      {40, "40 seconds"},    {119, "119 seconds"},        {120, "2 minutes"},
      {7199, "120 minutes"}, {7200, "2 hours 0 minutes"}, {11100, "3 hours 5 minutes"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(EnglishText(DurationWords(seconds)), text);
}

// The translation orders the values its own way; only data goes through the
// page's conversion, and a value that is a form of ours is translated too.
TEST_F(EvidenceTextTest, JapaneseFillsTheTranslatedFormWithTheSameValues) {
  const EvidenceText evidence = Words(
      TrLater("{1} valid votes for {2} came one every {3} (each gap between {4} and {5} "
              "seconds), from {6} to {7}; at this ballot's own rate over the day, by chance "
              "alone that is {8}."),
      {NumberData(6), ListOf({Data("A"), Data("B")}), DurationWords(300), NumberData(299),
       NumberData(301), ClockData(3600), ClockData(5100), Words(TrLater("below 1 in a million"))});
  const std::string english = Shown(evidence);
  EXPECT_EQ(english.rfind("[6] valid votes for [A], [B] came one every [5] minutes", 0), 0u)
      << english;
  SetTextLanguage(TextLanguage::kJapanese);
  EXPECT_EQ(Shown(evidence),
            "「[A]、[B]」への有効票[6]票が、[01:00:00] から [01:25:00] まで[5]分ごとに1票ずつ来ま"
            "した（間隔はどれも[299]～[301]秒）。この投票内容のその日のペースでは、偶然だけでこう"
            "なる確率は100万分の1未満です。");
  const NameList none{};
  Ballot ballot;
  ballot.names = &none;
  EXPECT_EQ(Shown(BallotWords(ballot)), "名前なし");
}

}  // namespace
}  // namespace review
