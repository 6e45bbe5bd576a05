/*
 * Turns dates into day counts and back with integer arithmetic alone, which ToCivil uses to place
 * a DayTime and IsValidDate to test a date by a round trip. Only LocalToday consults the clock and
 * the time zone.
 */
#include "tools/board-sim/civil_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace boardsim {

// Howard Hinnant's days_from_civil / civil_from_days.
int64_t DaysFromCivil(CivilDate date) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day comes last.
  const int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  // Rounds down for negative years too, keeping yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t m = date.month;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

CivilTime ToCivil(CivilDate base, DayTime t) {
  int64_t day_offset = t / kSecondsPerDay;
  int64_t rest = t % kSecondsPerDay;
  // Division truncates toward zero, so t = -1 gives day 0 and rest -1; the correction makes that
  // day -1 and 86399, which is 23:59:59 of the day before.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --day_offset;
  }
  const int64_t days = DaysFromCivil(base) + day_offset;
  CivilTime out;
  out.date = CivilFromDays(days);
  out.hour = static_cast<int>(rest / 3600);
  out.minute = static_cast<int>(rest / 60 % 60);
  out.second = static_cast<int>(rest % 60);
  // 1970-01-01 was a Thursday.
  out.weekday = static_cast<int>(((days % 7) + 7 + 4) % 7);
  return out;
}

bool IsValidDate(CivilDate date) {
  if (date.year < 1000 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1) {
    return false;
  }
  // An impossible day runs over into the next month: 2006/02/30 comes back as 2006/03/02 and
  // differs. The formula needs the month already in range.
  return CivilFromDays(DaysFromCivil(date)) == date;
}

std::optional<CivilDate> ParseDate(std::string_view text) {
  int fields[3] = {0, 0, 0};
  const char* p = text.data();
  const char* const end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '/') return std::nullopt;
      ++p;
    }
    const char* const start = p;
    auto [next, ec] = std::from_chars(p, end, fields[i]);
    // from_chars accepts a leading minus, so the sign is refused here.
    if (ec != std::errc() || next == start || *start == '-' || *start == '+') return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  const CivilDate date{fields[0], fields[1], fields[2]};
  if (!IsValidDate(date)) return std::nullopt;
  return date;
}

std::string FormatDate(CivilDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", date.year, date.month, date.day);
  return text;
}

CivilDate LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

}  // namespace boardsim
