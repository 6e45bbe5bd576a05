// Local wall-clock time stamps.
//
// SYSTEMTIME is the eight-field local time stamp every record carries. It is a
// plain value; a zero-filled one means "not set".
#pragma once

#include <cstdint>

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

// Fills *now with the current local time (from the POSIX clock and the TZ
// rules of the process), or with the test clock when one is set.
void GetLocalTime(SYSTEMTIME* now);

// Convenience form of GetLocalTime.
SYSTEMTIME LocalTimeNow();

// Replaces the clock that GetLocalTime reads; nullptr restores the real one.
// Meant for tests: set it before any worker thread that reads the clock starts.
using LocalClockFunction = SYSTEMTIME (*)();
void SetLocalClockForTesting(LocalClockFunction clock);
