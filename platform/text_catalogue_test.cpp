/*
 * Checks the lookup of texts, the filling of markers and the choice of language, and the reader of
 * .mo files beneath them. The lookup tests use the catalogue linked into the program, while the
 * MoCatalogue tests build a tiny one byte by byte, whole or damaged. The current language is state
 * of the whole process, so the fixture puts English back after each of its tests.
 */
#include "platform/text_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/mo_catalogue.h"

namespace {

class TextCatalogueTest : public ::testing::Test {
 protected:
  void TearDown() override { SetTextLanguage(TextLanguage::kEnglish); }
};

TEST_F(TextCatalogueTest, EnglishIsTheSourceTextItself) {
  SetTextLanguage(TextLanguage::kEnglish);
  const char* text = "Reload now";
  // Compares pointers, not characters: Tr must hand back the very pointer it was given.
  EXPECT_EQ(Tr(text), text);
}

TEST_F(TextCatalogueTest, JapaneseComesFromTheLinkedCatalogue) {
  SetTextLanguage(TextLanguage::kJapanese);
  EXPECT_STREQ(Tr("Reload now"), "今すぐ再読み込み");
  // A text the catalogue lacks shows in English rather than not at all.
  const char* unknown = "No such text in any catalogue";
  EXPECT_EQ(Tr(unknown), unknown);
  // The empty text is the key of a .mo file's header, which must not show up as a translation.
  EXPECT_EQ(std::string(Tr("")), "");
}

TEST(FillTextTest, PutsValuesIntoTheirMarkers) {
  const struct {
    const char* text;
    std::initializer_list<std::string_view> values;
    const char* filled;
  } cases[] = {
      {"from rank {1} to {2}", {"3", "5"}, "from rank 3 to 5"},
      {"{2}位から{1}位へ", {"3", "5"}, "5位から3位へ"},
      {"{1}{1}", {"x"}, "xx"},
      {"kept {3} and {0} and {x} and {", {"a"}, "kept {3} and {0} and {x} and {"},
      {"no markers", {"a"}, "no markers"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillText(c.text, c.values), c.filled) << c.text;
}

TEST(LanguageOfLocaleTest, FollowsTheFirstSetOfLcAllLcMessagesLang) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    TextLanguage language;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", TextLanguage::kJapanese},
      {nullptr, nullptr, "ja", TextLanguage::kJapanese},
      {"", "", "ja_JP.eucJP", TextLanguage::kJapanese},
      {nullptr, "ja_JP.UTF-8", "en_US.UTF-8", TextLanguage::kJapanese},
      {"C", "ja_JP.UTF-8", "ja_JP.UTF-8", TextLanguage::kEnglish},
      {"ja_JP.UTF-8", "en_US.UTF-8", "C", TextLanguage::kJapanese},
      {nullptr, "en_GB.UTF-8", "ja_JP.UTF-8", TextLanguage::kEnglish},
      {nullptr, nullptr, "jam_JM", TextLanguage::kEnglish},
      {nullptr, nullptr, "C.UTF-8", TextLanguage::kEnglish},
      {nullptr, nullptr, nullptr, TextLanguage::kEnglish},
  };
  for (const auto& c : cases) {
    // The dashes stand in for nullptr, which must not be streamed as a C string.
    EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

TEST(ParseLanguageNameTest, KnowsEnAndJaOnly) {
  EXPECT_EQ(ParseLanguageName("en"), TextLanguage::kEnglish);
  EXPECT_EQ(ParseLanguageName("ja"), TextLanguage::kJapanese);
  EXPECT_EQ(ParseLanguageName("JA"), std::nullopt);
  EXPECT_EQ(ParseLanguageName("ja_JP"), std::nullopt);
  EXPECT_EQ(ParseLanguageName(""), std::nullopt);
}

// A .mo file of two entries (the header and "a" -> "b"), as msgfmt lays it out.
std::string TwoEntryCatalogue() {
  // 28 bytes of file header, then two tables of two 8-byte entries, each a length and an offset:
  // 28 + 32 = 60, where the strings begin.
  std::string mo(28 + 32, '\0');
  auto put = [&mo](size_t at, uint32_t word) { std::memcpy(&mo[at], &word, 4); };
  put(0, 0x950412de);
  put(8, 2);
  // The table of originals starts at 28 and, 2 * 8 bytes later, the table of translations at 44.
  put(12, 28);
  put(16, 44);
  const size_t strings = mo.size();
  // The length 7 is given because a plain C string would end at its first zero byte. The four
  // strings then start at 60, 61, 63 and 65.
  mo += std::string("\0a\0H\0b\0", 7);
  put(28, 0), put(32, static_cast<uint32_t>(strings));      // ""
  put(36, 1), put(40, static_cast<uint32_t>(strings + 1));  // "a"
  put(44, 1), put(48, static_cast<uint32_t>(strings + 3));  // header "H"
  put(52, 1), put(56, static_cast<uint32_t>(strings + 5));  // "b"
  return mo;
}

TEST(MoCatalogueTest, FindsEntriesAndNeverTheHeader) {
  const std::string mo = TwoEntryCatalogue();
  const MoCatalogue catalogue(mo);
  EXPECT_EQ(catalogue.size(), 1u);
  ASSERT_NE(catalogue.Find("a"), nullptr);
  EXPECT_STREQ(catalogue.Find("a"), "b");
  EXPECT_EQ(catalogue.Find(""), nullptr);
  EXPECT_EQ(catalogue.Find("b"), nullptr);
}

TEST(MoCatalogueTest, BrokenBytesGiveAnEmptyCatalogue) {
  const std::string whole = TwoEntryCatalogue();
  std::string wrongMagic = whole;
  wrongMagic[0] = 'X';
  std::string unterminated = whole;
  // Overwrites the zero byte that ends the last translation.
  unterminated.back() = 'x';
  // 27 bytes are one short of the file header, and 50 cut the translation table (bytes 44 to 59)
  // inside its first entry.
  for (const std::string& bytes :
       {std::string(), whole.substr(0, 27), whole.substr(0, 50), wrongMagic, unterminated}) {
    const MoCatalogue catalogue(bytes);
    EXPECT_EQ(catalogue.size(), 0u);
    EXPECT_EQ(catalogue.Find("a"), nullptr);
  }
}

}  // namespace
