// Calendar arithmetic of the simulated day, independent of any time zone.
//
// Every time stamp of the day is a DayTime: seconds from 00:00:00 of the
// contest date in the board's local civil time (negative before it, 86400 and
// above on the following days). Pages print it as a calendar date and time; no
// conversion through the process's time zone takes place.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boardsim {

using DayTime = int64_t;

inline constexpr DayTime kSecondsPerDay = 86400;

// The DayTime of hour:minute:second on the contest date plus day_offset days.
constexpr DayTime At(int hour, int minute, int second, int day_offset = 0) {
  return day_offset * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

struct CivilDate {
  int year = 2006;
  int month = 1;
  int day = 1;
  friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

struct CivilTime {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 is Sunday
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(int64_t days);

// The calendar date and time of t on the day that starts at base.
CivilTime ToCivil(CivilDate base, DayTime t);

// True for a real calendar date with a four-digit year.
bool IsValidDate(CivilDate date);

// Reads "YYYY/MM/DD" (month and day with one or two digits); nullopt for any
// other text or an impossible date.
std::optional<CivilDate> ParseDate(std::string_view text);

// "YYYY/MM/DD", zero-padded.
std::string FormatDate(CivilDate date);

// Today's date in the process's local time zone.
CivilDate LocalToday();

}  // namespace boardsim
