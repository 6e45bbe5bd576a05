/*
 * Remembers the tag and date of the latest version of each path and judges conditional requests
 * against them. Seen records a version and Unchanged only reads, both under one mutex. Unchanged
 * can say yes only after Seen has run for that path, and it knows nothing of a newer body until
 * Seen gets it.
 */
#include "tools/board-sim/page_versions.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace boardsim {

namespace {

std::string WeakTagOf(std::string_view body) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  // unsigned char keeps bytes above 0x7F from being sign-extended, which would change the hash
  // where char is signed. The product wraps modulo 2^64.
  for (const unsigned char c : body) hash = (hash ^ c) * 1099511628211ull;
  char tag[32];
  std::snprintf(tag, sizeof tag, "W/\"%016llx\"", static_cast<unsigned long long>(hash));
  return tag;
}

// Returns a view into text, empty when text is all blanks.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string_view WithoutWeakMark(std::string_view tag) {
  return tag.starts_with("W/") ? tag.substr(2) : tag;
}

// If-None-Match compares weakly: "*" or any listed tag equal to the current
// one, weak marks aside.
bool ListNames(std::string_view list, std::string_view etag) {
  // The star counts only when it stands alone, not as one item of a list.
  if (Trimmed(list) == "*") return true;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    // Without a comma, npos takes the whole rest as the last tag.
    const std::string_view tag = Trimmed(list.substr(0, comma));
    if (!tag.empty() && WithoutWeakMark(tag) == WithoutWeakMark(etag)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

PageVersion PageVersions::Seen(const std::string& path, std::string_view body, int64_t now) {
  std::string etag = WeakTagOf(body);
  std::lock_guard lock(lock_);
  Current& current = current_[path];
  // The same bytes again keep their first date. Bytes that return after a different version count
  // as a new version, with the old tag but a new date.
  if (current.etag != etag) {
    // A fresh map entry has an empty tag, which WeakTagOf never gives. It must be read before the
    // tag is replaced.
    const bool first = current.etag.empty();
    const int64_t previous = current.lastModified;
    current.etag = std::move(etag);
    // Never lets the date go backwards when the clock does. Changes seen at 100, 100 and 101 give
    // the flag below as false, true, false; one seen at 99 after 100 is dated 100 and sets it.
    current.lastModified = first ? now : std::max(now, previous);
    current.sharesItsSecond = !first && current.lastModified == previous;
  }
  return {current.etag, HttpDate(current.lastModified)};
}

bool PageVersions::Unchanged(const std::string& path, std::string_view ifNoneMatch,
                             std::string_view ifModifiedSince) const {
  std::lock_guard lock(lock_);
  const auto found = current_.find(path);
  if (found == current_.end()) return false;
  const Current& current = found->second;
  if (!ifNoneMatch.empty()) return ListNames(ifNoneMatch, current.etag);
  if (ifModifiedSince.empty()) return false;
  const int64_t since = ParseHttpDate(ifModifiedSince);
  // Text that is no date, and dates before 1970, get the full page.
  if (since < 0) return false;
  return since > current.lastModified ||
         (since == current.lastModified && !current.sharesItsSecond);
}

std::string HttpDate(int64_t seconds) {
  const time_t time = static_cast<time_t>(seconds);
  // gmtime_r fills this local struct, so concurrent calls share no buffer.
  std::tm broken{};
  gmtime_r(&time, &broken);
  char text[64];
  // The C locale's day and month names, which HTTP asks for.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[broken.tm_wday],
                broken.tm_mday, kMonths[broken.tm_mon], broken.tm_year + 1900, broken.tm_hour,
                broken.tm_min, broken.tm_sec);
  return text;
}

int64_t ParseHttpDate(std::string_view text) {
  // strptime needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  std::tm broken{};
  const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &broken);
  if (!end || *end != '\0') return -1;
  return static_cast<int64_t>(timegm(&broken));
}

}  // namespace boardsim
