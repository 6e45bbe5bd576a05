/*
 * Turns the text of the date and limit boxes into values and decides when the loaded cache is old
 * enough to reload. Both parsers cut the text to ten bytes and try sscanf; when that fails they
 * return a default and pass the same value back as text through replacement. The limit's default
 * depends on the contest month, so a caller needs the parsed date before it reads the limit. No
 * state is kept between calls.
 */
#include "counting/settings_rules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "counting/records.h"

namespace {

// The boxes are read as at most 10 bytes, as a fixed text buffer would hold.
std::string FirstTenBytes(std::string_view text) {
  std::string head(text.substr(0, 10));
  // Cutting at a zero byte makes size() agree with what sscanf sees: "2006/03\0/15" shrinks to 7
  // bytes and fails the length test.
  const size_t zero = head.find('\0');
  if (zero != std::string::npos) head.resize(zero);
  return head;
}

void SetReplacement(std::string* replacement, std::string value) {
  if (replacement) *replacement = std::move(value);
}

}  // namespace

ContestDate ParseContestDate(std::string_view text, const SYSTEMTIME& today,
                             std::string* replacement) {
  const std::string head = FirstTenBytes(text);
  ContestDate date;
  if (head.size() >= 8 && head[4] == '/' && head[7] == '/' &&
      std::sscanf(head.c_str(), "%d/%d/%d", &date.year, &date.month, &date.day) == 3) {
    SetReplacement(replacement, {});
    return date;
  }
  // A failed sscanf may already have stored a year and month, as for "2006/03/", so all three
  // fields are overwritten.
  date = {today.wYear, today.wMonth, today.wDay};
  SetReplacement(replacement, FormatContestDate(date));
  return date;
}

std::string FormatContestDate(const ContestDate& date) {
  char shown[40];
  std::snprintf(shown, sizeof shown, "%d/%02d/%02d", date.year, date.month, date.day);
  return shown;
}

int32_t DefaultMaxNamesPerVote(int32_t contestMonth) {
  return contestMonth > 7 ? 1 : 8;
}

int32_t ParseMaxNamesPerVote(std::string_view text, int32_t contestMonth,
                             std::string* replacement) {
  const std::string head = FirstTenBytes(text);
  // Ten bytes always fit a long long; a number beyond the 32-bit range is held
  // at its end of the range rather than wrapped into an unrelated limit.
  long long limit = 0;
  if (std::sscanf(head.c_str(), "%lld", &limit) == 1) {
    SetReplacement(replacement, {});
    return static_cast<int32_t>(std::clamp<long long>(limit, INT32_MIN, INT32_MAX));
  }
  const int32_t fallback = DefaultMaxNamesPerVote(contestMonth);
  SetReplacement(replacement, std::to_string(fallback));
  return fallback;
}

// The list must not be empty. Index 2 of a list starting at 30 gives 3 * 30 = 90.
int32_t IntervalMinutes(std::span<const ReloadInterval> list, int index) {
  return (index + 1) * list.front().minutes;
}

bool IsReloadDue(const SYSTEMTIME& cacheLoadTime, int32_t newThreadInterval,
                 int32_t oldThreadInterval, const SYSTEMTIME& now) {
  // Held in 64 bits so that 60 * minutes cannot overflow.
  const int64_t minutes =
      newThreadInterval < oldThreadInterval ? newThreadInterval : oldThreadInterval;
  return SystemTimeToSeconds(cacheLoadTime) + 60 * minutes < SystemTimeToSeconds(now);
}
