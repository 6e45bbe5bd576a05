/*
 * Checks the real clock's field ranges and the swap to a fixed clock and back. The replacement is
 * global to the process, so the second test must restore nullptr for whatever runs after it.
 */
#include "platform/system_time.h"

#include <gtest/gtest.h>

namespace {

SYSTEMTIME FixedClock() {
  SYSTEMTIME t;
  t.wYear = 2006;
  t.wMonth = 3;
  t.wDay = 5;
  t.wHour = 1;
  t.wMinute = 2;
  t.wSecond = 3;
  return t;
}

TEST(LocalClock, RealClockGivesAPlausibleDate) {
  const SYSTEMTIME now = LocalTimeNow();
  EXPECT_GE(now.wYear, 2024);
  EXPECT_GE(now.wMonth, 1);
  EXPECT_LE(now.wMonth, 12);
  EXPECT_GE(now.wDay, 1);
  EXPECT_LE(now.wDay, 31);
  EXPECT_LE(now.wHour, 23);
  EXPECT_LE(now.wDayOfWeek, 6);
  EXPECT_LE(now.wMilliseconds, 999);
}

TEST(LocalClock, TestClockReplacesAndRestores) {
  SetLocalClockForTesting(&FixedClock);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(now, FixedClock());
  SetLocalClockForTesting(nullptr);
  EXPECT_NE(LocalTimeNow(), FixedClock());
}

}  // namespace
