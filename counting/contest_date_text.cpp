#include "counting/contest_date_text.h"

#include <cstdio>

std::string ContestDateText(int32_t year, int32_t month, int32_t day) {
  // Wide enough for any three 32-bit numbers, so nothing is ever cut off.
  char text[40];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", year, month, day);
  return text;
}

std::string ContestDateText(const ContestDate& date) {
  return ContestDateText(date.year, date.month, date.day);
}

std::string ContestDateText(const CounterOptions& options) {
  return ContestDateText(options.year, options.month, options.day);
}
