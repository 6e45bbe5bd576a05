// Test helpers for time: a fixed local clock behind GetLocalTime and a time
// zone set for the length of a scope.
#pragma once

#include <cstdlib>
#include <ctime>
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

// While it lives, GetLocalTime reads the time given to Set (any thread may
// read it; set it before starting a worker that reads the clock).
class FixedLocalClock {
 public:
  explicit FixedLocalClock(const SYSTEMTIME& now) {
    Set(now);
    SetLocalClockForTesting(&Read);
  }
  ~FixedLocalClock() { SetLocalClockForTesting(nullptr); }
  FixedLocalClock(const FixedLocalClock&) = delete;
  FixedLocalClock& operator=(const FixedLocalClock&) = delete;

  static void Set(const SYSTEMTIME& now) {
    std::lock_guard<std::mutex> lock(Lock());
    Now() = now;
  }

 private:
  static SYSTEMTIME Read() {
    std::lock_guard<std::mutex> lock(Lock());
    return Now();
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static SYSTEMTIME& Now() {
    static SYSTEMTIME now;
    return now;
  }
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
