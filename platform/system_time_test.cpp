#include "platform/system_time.h"

#include <gtest/gtest.h>

#include "tests/support/fixed_clock.h"

namespace {

SYSTEMTIME FixedClock() {
  return At(2006, 3, 5, 1, 2, 3);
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
