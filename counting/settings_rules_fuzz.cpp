// Fuzzes the rules applied to what the user types and the reload timer's due
// test. The input gives two time stamps (eight 16-bit fields each), two
// intervals and the text of a box. Nothing may crash; a time stamp that cannot
// be converted may only make IsReloadDue throw std::invalid_argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "counting/settings_rules.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

SYSTEMTIME ReadTime(fuzz::InputReader& in) {
  SYSTEMTIME t;
  t.wYear = in.Word();
  t.wMonth = in.Word();
  t.wDayOfWeek = in.Word();
  t.wDay = in.Word();
  t.wHour = in.Word();
  t.wMinute = in.Word();
  t.wSecond = in.Word();
  t.wMilliseconds = in.Word();
  return t;
}

}  // namespace

// The contest's own time zone, which holds the second that mktime cannot tell
// from its error value (1970/01/01 08:59:59).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "JST-9", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const SYSTEMTIME first = ReadTime(in);
  const SYSTEMTIME second = ReadTime(in);
  const int32_t newInterval = in.Int32();
  const int32_t oldInterval = in.Int32();
  const std::string text(in.Rest());

  std::string replacement = "unset";
  const ContestDate date = ParseContestDate(text, first, &replacement);
  if (replacement.empty()) {
    FUZZ_CHECK(text.size() >= 8 && text[4] == '/' && text[7] == '/');
  } else {
    FUZZ_CHECK(date.year == first.wYear && date.month == first.wMonth && date.day == first.wDay);
    char shown[32];
    std::snprintf(shown, sizeof shown, "%d/%02d/%02d", date.year, date.month, date.day);
    FUZZ_CHECK(replacement == shown);
  }

  const int32_t limit = ParseMaxNamesPerVote(text, date.month, &replacement);
  if (!replacement.empty()) {
    FUZZ_CHECK(limit == DefaultMaxNamesPerVote(date.month));
    FUZZ_CHECK(replacement == std::to_string(limit));
  }

  try {
    IsReloadDue(first, newInterval, oldInterval, second);
    // A cache loaded now is never due now, whatever positive intervals.
    if (newInterval >= 0 && oldInterval >= 0) {
      FUZZ_CHECK(!IsReloadDue(second, newInterval, oldInterval, second));
    }
  } catch (const std::invalid_argument&) {
    // A stamp that the local-time conversion rejects: documented, not a fault.
  }
  return 0;
}
