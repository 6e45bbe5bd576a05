// Test helpers for time: a fixed local clock for a test's Env and a time zone
// set for the length of a scope.
#pragma once

#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/system_time.h"

inline SYSTEMTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  SYSTEMTIME t{};
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  return t;
}

// A local clock that reads the time given to Set, for a test's Env
// (env.clock = clock): any thread may read it while the test sets it. Copies
// share one time, so the Env's copy follows the test's Set.
class FixedLocalClock {
 public:
  explicit FixedLocalClock(const SYSTEMTIME& now) : shared_(std::make_shared<Shared>()) {
    Set(now);
  }

  void Set(const SYSTEMTIME& now) const {
    std::lock_guard<std::mutex> lock(shared_->lock);
    shared_->now = now;
  }
  SYSTEMTIME operator()() const {
    std::lock_guard<std::mutex> lock(shared_->lock);
    return shared_->now;
  }

 private:
  struct Shared {
    std::mutex lock;
    SYSTEMTIME now;
  };
  std::shared_ptr<Shared> shared_;
};

// Sets TZ for the scope and restores the previous setting afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};
