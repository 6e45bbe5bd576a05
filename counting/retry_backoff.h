// How long a front end waits after a failed reload job before it tries again,
// so that a board that is down is not asked every ten seconds: the one rule of
// velmora-count --watch and of the desktop's automatic reloads.
#pragma once

#include <chrono>

// Exponential back-off: 10 s after the first failed job, doubling after every
// further one up to 10 minutes; a successful job resets it. A Retry-After that
// the board sent with a failed answer (503, 429) is honoured when it asks for
// longer, up to one hour. The clock is passed in: a plain value, no timer of
// its own.
class RetryBackoff {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr std::chrono::seconds kFirstDelay{10};
  static constexpr std::chrono::seconds kLongestDelay{600};
  static constexpr std::chrono::seconds kLongestRetryAfter{3600};

  // Records the end of a job at now. retryAfterSeconds is the largest
  // Retry-After of the job's failed fetches, or below 0 when none came.
  void JobEnded(bool succeeded, long retryAfterSeconds, Clock::time_point now);

  // A failed job waits for its retry.
  bool Waiting() const { return waiting_; }
  // When the retry may start; meaningful while Waiting().
  Clock::time_point NextTry() const { return nextTry_; }
  // The wait chosen after the last failed job.
  std::chrono::seconds LastDelay() const { return lastDelay_; }
  // The retry is due at now.
  bool RetryDue(Clock::time_point now) const { return waiting_ && now >= nextTry_; }

 private:
  int failures_ = 0;
  bool waiting_ = false;
  std::chrono::seconds lastDelay_{0};
  Clock::time_point nextTry_{};
};
