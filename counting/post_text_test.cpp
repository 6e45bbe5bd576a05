/*
 * Checks the two value types that hold a post's texts: the code with its fixed limit, and the list
 * of names that moves from its own bytes to a heap block as it grows. The cases sit on both sides
 * of that switch, and each list is copied, moved and refilled.
 */
#include "counting/post_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The full code is exactly 20 bytes, so what follows it is dropped. A zero byte inside counts as
// text.
TEST(CodeText, HoldsAtMostTheCodeLength) {
  const struct {
    std::string text;
    std::string held;
  } cases[] = {
      {"", ""},
      {"[[AAAAAAAA-BBBBBBB]]", "[[AAAAAAAA-BBBBBBB]]"},
      {"[[AAAAAAAA-BBBBBBB]] and more", "[[AAAAAAAA-BBBBBBB]]"},
      {std::string("[[a\0b-c]]", 9), std::string("[[a\0b-c]]", 9)},
  };
  for (const auto& c : cases) {
    const CodeText code(c.text);
    EXPECT_EQ(code.view(), c.held);
    EXPECT_EQ(code.size(), c.held.size());
    EXPECT_EQ(code.empty(), c.held.empty());
  }
  EXPECT_EQ(CodeText("[[x-y]]"), CodeText(std::string("[[x-y]]")));
  EXPECT_FALSE(CodeText("[[x-y]]") == CodeText("[[x-z]]"));
}

// Lists that stay in place and lists that need a block of their own, each
// copied, moved and compared.
TEST(NameList, BehavesAsAValueInPlaceAndInABlock) {
  // A name costs its size plus a length byte, against 44 bytes in place. Forty bytes take 41 and
  // fit; adding "<<added>>" makes 51 and forces a block.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"<<a>>"},
      {"<<short>>", "<<names>>"},
      {std::string(40, 'x')},
      {std::string(200, 'a'), std::string(207, 'b'), "<<c>>", ""},
      [] {
        std::vector<std::string> many;
        for (int i = 0; i < 300; ++i) many.push_back("<<n" + std::to_string(i) + ">>");
        return many;
      }(),
  };
  for (const std::vector<std::string>& names : cases) {
    SCOPED_TRACE(names.size());
    NameList list(names);
    EXPECT_EQ(list.size(), names.size());
    EXPECT_EQ(list.empty(), names.empty());
    EXPECT_EQ(list, names);
    EXPECT_EQ(list.Strings(), names);

    NameList copy = list;
    EXPECT_EQ(copy, list);
    copy.push_back("<<added>>");
    EXPECT_EQ(list, names) << "a copy holds its own bytes";

    NameList moved = std::move(copy);
    EXPECT_EQ(moved.size(), names.size() + 1);
    EXPECT_TRUE(copy.empty());
    copy = moved;  // a moved-from list takes names again
    EXPECT_EQ(copy, moved);
    moved = std::move(list);
    EXPECT_EQ(moved, names);
    for (const std::string& name : names) EXPECT_TRUE(moved.contains(name));
    EXPECT_FALSE(moved.contains("<<absent>>"));
  }
}

TEST(NameList, LongNamesAreCutAndReservedRoomKeepsViews) {
  NameList list{std::string(300, 'n')};
  EXPECT_EQ(list.front(), std::string(kMaxListedNameBytes, 'n'));

  NameList names;
  // The names below take 600 bytes with their length bytes, so the list never has to grow and the
  // view stays valid.
  names.reserve(1000);
  names.push_back("<<first>>");
  const std::string_view first = names.front();
  for (int i = 0; i < 50; ++i) names.push_back("<<name " + std::to_string(i) + ">>");
  EXPECT_EQ(first, "<<first>>") << "no block moved within the room reserved";
}

}  // namespace
