#include "counting/retry_backoff.h"

#include <algorithm>

void RetryBackoff::JobEnded(bool succeeded, long retryAfterSeconds, Clock::time_point now) {
  if (succeeded) {
    failures_ = 0;
    waiting_ = false;
    lastDelay_ = std::chrono::seconds(0);
    return;
  }
  // 10 s doubled once per earlier failure; the shift stops well before it
  // could overflow.
  const int doublings = std::min(failures_, 16);
  std::chrono::seconds delay = std::min(kFirstDelay * (1L << doublings), kLongestDelay);
  if (retryAfterSeconds > 0) {
    delay = std::max(delay, std::min(std::chrono::seconds(retryAfterSeconds), kLongestRetryAfter));
  }
  ++failures_;
  waiting_ = true;
  lastDelay_ = delay;
  nextTry_ = now + delay;
}
