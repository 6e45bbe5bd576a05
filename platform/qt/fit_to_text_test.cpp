#include "platform/qt/fit_to_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A group box of two rows (a check box, a list and a label each), a row of
// two buttons below it; 4-pixel gaps, as a template places them.
std::vector<FitItem> Dialog() {
  return {
      {QRect(0, 0, 200, 60), QSize(), true},    // 0 group box
      {QRect(10, 10, 40, 16), QSize(40, 16)},   // 1 check box, row 1
      {QRect(54, 10, 50, 16), QSize(0, 16)},    // 2 list, row 1
      {QRect(108, 10, 80, 16), QSize(80, 16)},  // 3 label, row 1
      {QRect(10, 30, 40, 16), QSize(40, 16)},   // 4 check box, row 2
      {QRect(54, 30, 50, 16), QSize(0, 16)},    // 5 list, row 2
      {QRect(108, 30, 80, 16), QSize(80, 16)},  // 6 label, row 2
      {QRect(0, 70, 60, 20), QSize(60, 20)},    // 7 button
      {QRect(64, 70, 60, 20), QSize(60, 20)},   // 8 button
  };
}

TEST(FitToTextTest, WhatFitsStaysWhereTheTemplatePutsIt) {
  std::vector<FitItem> items = Dialog();
  EXPECT_EQ(FitToText(items, QSize(210, 100)), QSize(210, 100));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].place, Dialog()[i].place) << i;
}

TEST(FitToTextTest, AWiderTextMovesItsColumnOnAndTheBoxAndDialogGrow) {
  std::vector<FitItem> items = Dialog();
  items[1].hint = QSize(60, 16);  // 20 more for row 1's check box
  const QSize client = FitToText(items, QSize(210, 100));
  EXPECT_EQ(items[1].place, QRect(10, 10, 60, 16));
  // Both rows' lists and labels move on by 20, so the columns stay aligned.
  for (size_t i : {2u, 3u, 5u, 6u}) EXPECT_EQ(items[i].place.left(), Dialog()[i].place.left() + 20);
  EXPECT_EQ(items[4].place, Dialog()[4].place);
  EXPECT_EQ(items[0].place.width(), 220);  // its right margin kept
  EXPECT_EQ(client.width(), 230);          // the dialog's too
  EXPECT_EQ(items[7].place, Dialog()[7].place);
}

TEST(FitToTextTest, AGapWideEnoughTakesTheGrowthWithoutMovingAnything) {
  std::vector<FitItem> items = Dialog();
  items[7].place.setWidth(40);  // a button with 24 pixels free after it
  items[7].hint = QSize(56, 20);
  FitToText(items, QSize(210, 100));
  EXPECT_EQ(items[7].place.width(), 56);
  EXPECT_EQ(items[8].place, Dialog()[8].place);
}

TEST(FitToTextTest, ATallerTextMovesTheRowsBelowWholeAndTheButtonsUnderTheBox) {
  std::vector<FitItem> items = Dialog();
  items[4].hint = QSize(40, 24);  // row 2's check box needs 8 more
  const QSize client = FitToText(items, QSize(210, 100));
  EXPECT_EQ(items[4].place.height(), 24);
  EXPECT_EQ(items[5].place.top(), 30);  // its own row starts where it did
  EXPECT_EQ(items[0].place.height(), 68);
  // The buttons below move as one row, as far as the grown box needs: their
  // gap above shrinks to 4 pixels first.
  EXPECT_EQ(items[7].place.top(), 72);
  EXPECT_EQ(items[8].place.top(), 72);
  EXPECT_EQ(client.height(), 102);
}

TEST(FitToTextTest, ARowPushedInPartMovesWhole) {
  std::vector<FitItem> items = Dialog();
  items[4].hint = QSize(40, 44);  // reaches down to the first button only
  FitToText(items, QSize(210, 100));
  EXPECT_GE(items[7].place.top(), items[4].place.bottom() + 4);
  EXPECT_EQ(items[8].place.top(), items[7].place.top());
}

}  // namespace
