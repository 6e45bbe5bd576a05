// Local wall-clock time stamps.
//
// SYSTEMTIME is the eight-field local time stamp every record carries. It is a
// plain value; a zero-filled one means "not set".
#pragma once

#include <cstdint>
#include <functional>

struct SYSTEMTIME {
  uint16_t wYear = 0;
  uint16_t wMonth = 0;
  uint16_t wDayOfWeek = 0;
  uint16_t wDay = 0;
  uint16_t wHour = 0;
  uint16_t wMinute = 0;
  uint16_t wSecond = 0;
  uint16_t wMilliseconds = 0;

  friend bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

// Fills *now with the current local time, from the POSIX clock and the TZ
// rules of the process.
void GetLocalTime(SYSTEMTIME* now);

// Convenience form of GetLocalTime: the real clock.
SYSTEMTIME LocalTimeNow();

// A source of the local time. The counter reads the time only through the
// clock it is handed (board/env.h's Env holds the program's, LocalTimeNow
// unless a test gives its own), so that a test fixes the time of what it
// tests alone. One that is read from several threads must allow it.
using LocalClock = std::function<SYSTEMTIME()>;
