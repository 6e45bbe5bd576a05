#include "board/env.h"

#include <gtest/gtest.h>

#include "tests/support/fixed_clock.h"

namespace {

// Each Env reads its own clock: a test that fixes the time of one touches no
// other, and the real clock stays the default.
TEST(Env, ReadsTheClockItIsGivenAndNoOther) {
  const SYSTEMTIME fixed = At(2006, 3, 5, 1, 2, 3);
  const FixedLocalClock clock(fixed);
  Env fixedEnv;
  fixedEnv.clock = clock;
  const Env realEnv;
  EXPECT_EQ(fixedEnv.Now(), fixed);
  clock.Set(At(2006, 3, 5, 1, 2, 4));
  EXPECT_EQ(fixedEnv.Now(), At(2006, 3, 5, 1, 2, 4)) << "the Env follows the test's clock";
  EXPECT_NE(realEnv.Now(), fixed);
  EXPECT_GE(realEnv.Now().wYear, 2024);
}

}  // namespace
