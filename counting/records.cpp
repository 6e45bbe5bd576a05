/*
 * Small operations on the shared records: stamps become seconds or are tested against the contest
 * date, results are cleared, the proxy is kept, and post texts are printed.
 */
#include "counting/records.h"

#include <ctime>
#include <ostream>
#include <stdexcept>

#include "counting/voting_window.h"

int64_t SystemTimeToSeconds(const SYSTEMTIME& time) {
  // An all-zero stamp, as a thread holds before its first load, ends here as 0 and never reaches
  // mktime.
  if (time.wYear < 1900) return 0;
  std::tm broken{};
  broken.tm_sec = time.wSecond;
  broken.tm_min = time.wMinute;
  broken.tm_hour = time.wHour;
  broken.tm_mday = time.wDay;
  // An unwritten month of 0 becomes -1, which mktime normalises to December of the previous year.
  broken.tm_mon = time.wMonth - 1;
  broken.tm_year = time.wYear - 1900;
  broken.tm_isdst = 0;
  const time_t seconds = std::mktime(&broken);
  if (seconds == static_cast<time_t>(-1)) {
    throw std::invalid_argument("local time cannot be converted to seconds");
  }
  return static_cast<int64_t>(seconds);
}

void TallyResult::Reset() {
  totalVotes = 0;
  invalidTimeVotes = 0;
  tooManyNamesVotes = 0;
  repeatedCodeVotes = 0;
  validVotes = 0;
  votesByName.clear();
}

bool CounterOptions::IsBeforeVotingWindow(const SYSTEMTIME& t) const {
  // The first differing field decides: for contest date 5/10, 4/30 is before because 4 < 5, its
  // day never compared.
  if (t.wYear != year) return t.wYear < year;
  if (t.wMonth != month) return t.wMonth < month;
  if (t.wDay != day) return t.wDay < day;
  return IsBeforeVotingWindowOpens(t.wHour);
}

std::optional<std::string> CounterOptions::GetProxy() const {
  if (!useProxy) return std::nullopt;
  return proxy;
}

bool CounterOptions::SetProxy(const char* text) {
  // Constructing a std::string from null is undefined, so null becomes empty text.
  proxy = text ? text : "";
  return true;
}

std::ostream& operator<<(std::ostream& out, const CodeText& code) {
  return out << code.view();
}

void PrintTo(const NameList& names, std::ostream* out) {
  *out << '{';
  const char* separator = "";
  for (const std::string_view name : names) {
    *out << separator << '"' << name << '"';
    separator = ", ";
  }
  *out << '}';
}
