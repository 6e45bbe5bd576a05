#include "report/count_report.h"

#include <cstdio>

std::string FormatTime(const SYSTEMTIME& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

bool DayListApplied(const CounterOptions& options) {
  return options.nameListLoaded && options.nameListMonth == options.month &&
         options.nameListDay == options.day && options.useNameList;
}

std::string PostAddress(const ThreadRecord& thread, const PostRecord& post) {
  std::string address = thread.url;
  if (post.number > 0) {
    if (address.empty() || address.back() != '/') address += '/';
    address += std::to_string(post.number);
  }
  return address;
}
