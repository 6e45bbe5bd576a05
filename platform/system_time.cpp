/*
 * Reads the clock once and splits that instant into local calendar fields, so that seconds and
 * milliseconds belong together.
 */
#include "platform/system_time.h"

#include <sys/time.h>

#include <ctime>

void GetLocalTime(SYSTEMTIME* now) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  std::tm local{};
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &local);
  SYSTEMTIME st;
  // tm counts years from 1900 and months from 0: 106 and 0 become 2006 and 1.
  st.wYear = static_cast<uint16_t>(local.tm_year + 1900);
  st.wMonth = static_cast<uint16_t>(local.tm_mon + 1);
  st.wDayOfWeek = static_cast<uint16_t>(local.tm_wday);
  st.wDay = static_cast<uint16_t>(local.tm_mday);
  st.wHour = static_cast<uint16_t>(local.tm_hour);
  st.wMinute = static_cast<uint16_t>(local.tm_min);
  st.wSecond = static_cast<uint16_t>(local.tm_sec);
  st.wMilliseconds = static_cast<uint16_t>(tv.tv_usec / 1000);
  *now = st;
}

SYSTEMTIME LocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return now;
}
