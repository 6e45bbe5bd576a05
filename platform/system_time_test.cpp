/*
 * Holds the real clock to the ranges a calendar allows, as its value differs from run to run.
 */
#include "platform/system_time.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
