/*
 * Compares the keys of pairs of names and expects them to be equal just where the table says so,
 * with pairs for both outcomes.
 */
#include "archive/name_variants.h"

#include <gtest/gtest.h>

namespace {

TEST(NameVariantKeyTest, TellsVariantsFromOtherNames) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"<<ABC＠作品>>", "<<ＡＢＣ＠作品>>", true},
      {"<<ｻｸﾗ＠作品>>", "<<サクラ＠作品>>", true},
      {"<<ｶﾞﾝﾀﾞﾑ＠作品>>", "<<ガンダム＠作品>>", true},
      {"<<ﾊﾟﾊﾟ＠作品>>", "<<パパ＠作品>>", true},
      {"<<ｳﾞｨ＠作品>>", "<<ヴィ＠作品>>", true},
      {"<<さくら ＠作品>>", "<<さくら＠作品>>", true},
      {"<<さくら＠作品　>>", "<<さくら＠作品>>", true},
      {"<<ゆき&nbsp;はな＠作品>>", "<<ゆき はな＠作品>>", true},
      {"<<ゆき　はな＠作品>>", "<<ゆき はな＠作品>>", true},
      {"<<さくら＠作品>>", "<<サクラ＠作品>>", false},
      {"<<カ＠作品>>", "<<ガ＠作品>>", false},
      {"<< さくら＠作品>>", "<<さくら＠作品>>", false},
      {"<<abc＠作品>>", "<<ABC＠作品>>", false},
  };
  for (const auto& c : cases) {
    // Only equality is checked, not the text of a key. Hiragana against katakana and a blank in
    // front of the name must still keep two names apart.
    EXPECT_EQ(NameVariantKey(c.a) == NameVariantKey(c.b), c.same) << c.a << " / " << c.b;
  }
  // Bytes that start no character still give a key, and keep names apart.
  EXPECT_NE(NameVariantKey("<<\xFF>>"), NameVariantKey("<<\xFE>>"));
}

}  // namespace
