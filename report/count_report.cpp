/*
 * Builds the time and link text that a count's outputs show. Each time writer fills a fixed buffer
 * through Digits, which returns the place for the next separator, then appends it whole.
 */
#include "report/count_report.h"

#include <cstdio>

namespace {

// The last width digits of value, zero-padded.
char* Digits(char* at, unsigned value, int width) {
  // Fills from the right: 7 at width 2 writes '7', then '0'.
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
  return at + width;
}

}  // namespace

void AppendTime(std::string& out, const SYSTEMTIME& t) {
  // 14 digits and 5 separators, with no terminating zero, so the append passes the size.
  char text[19];
  char* at = Digits(text, t.wYear, 4);
  *at++ = '/';
  at = Digits(at, t.wMonth, 2);
  *at++ = '/';
  at = Digits(at, t.wDay, 2);
  *at++ = ' ';
  at = Digits(at, t.wHour, 2);
  *at++ = ':';
  at = Digits(at, t.wMinute, 2);
  *at++ = ':';
  Digits(at, t.wSecond, 2);
  out.append(text, sizeof text);
}

std::string FormatTime(const SYSTEMTIME& t) {
  std::string text;
  AppendTime(text, t);
  return text;
}

void AppendClock(std::string& out, const SYSTEMTIME& t) {
  char text[8];
  char* at = Digits(text, t.wHour, 2);
  *at++ = ':';
  at = Digits(at, t.wMinute, 2);
  *at++ = ':';
  Digits(at, t.wSecond, 2);
  out.append(text, sizeof text);
}

int32_t SecondOfDay(const SYSTEMTIME& t) {
  return t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
}

std::string PostAddress(std::string_view threadUrl, int32_t number) {
  std::string address(threadUrl);
  // A slash already there is not doubled; an empty address becomes "/".
  if (address.empty() || address.back() != '/') address += '/';
  // Negative numbers, like 0, add nothing.
  if (number > 0) address += std::to_string(number);
  return address;
}
