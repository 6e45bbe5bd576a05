#include "counting/retry_backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::seconds;
const RetryBackoff::Clock::time_point kStart{seconds(1000)};

TEST(RetryBackoff, DoublesFromTenSecondsToTenMinutesAndResetsOnSuccess) {
  RetryBackoff backoff;
  EXPECT_FALSE(backoff.Waiting());
  EXPECT_FALSE(backoff.RetryDue(kStart));

  std::vector<long> delays;
  auto now = kStart;
  for (int i = 0; i < 9; ++i) {
    backoff.JobEnded(false, -1, now);
    delays.push_back(backoff.LastDelay().count());
    EXPECT_FALSE(backoff.RetryDue(backoff.NextTry() - seconds(1)));
    EXPECT_TRUE(backoff.RetryDue(backoff.NextTry()));
    now = backoff.NextTry() + seconds(3);  // the job itself takes a while
  }
  EXPECT_EQ(delays, (std::vector<long>{10, 20, 40, 80, 160, 320, 600, 600, 600}));

  backoff.JobEnded(true, -1, now);
  EXPECT_FALSE(backoff.Waiting());
  EXPECT_FALSE(backoff.RetryDue(now + seconds(10000)));
  backoff.JobEnded(false, -1, now);
  EXPECT_EQ(backoff.LastDelay(), seconds(10)) << "a success starts the sequence again";
  EXPECT_EQ(backoff.NextTry(), now + seconds(10));
}

TEST(RetryBackoff, RetryAfterIsHonouredWhenLongerThanTheBackOff) {
  struct Case {
    long retryAfter;   // of the first failed job
    long firstDelay;   // what it waits
    long secondDelay;  // after a second failure without Retry-After
  } cases[] = {
      {-1, 10, 20},       // none sent
      {0, 10, 20},        // "retry at once" still waits the back-off
      {5, 10, 20},        // shorter than the back-off
      {120, 120, 20},     // longer: honoured; the back-off goes on from its own step
      {900, 900, 20},     // beyond the back-off's ceiling too
      {99999, 3600, 20},  // capped at an hour
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    RetryBackoff backoff;
    backoff.JobEnded(false, c.retryAfter, kStart);
    EXPECT_EQ(backoff.LastDelay().count(), c.firstDelay);
    EXPECT_EQ(backoff.NextTry(), kStart + seconds(c.firstDelay));
    backoff.JobEnded(false, -1, backoff.NextTry());
    EXPECT_EQ(backoff.LastDelay().count(), c.secondDelay);
  }
}

}  // namespace
