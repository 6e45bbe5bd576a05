// The day's voting window: a post on the contest date counts from 01:00:00 to
// 23:00:59, and the window ends at 23:01:00, the first second that no longer
// counts. Every rule that reads the window (the count, the review's rates, the
// archive's final counts) takes it from here.
#pragma once

#include <cstdint>
#include <string_view>

// Where the window opens and ends, as hour and minute of the day.
inline constexpr int32_t kVotingWindowOpenHour = 1;
inline constexpr int32_t kVotingWindowEndHour = 23;
inline constexpr int32_t kVotingWindowEndMinute = 1;

// The same as seconds of the day, and the window's length in seconds.
inline constexpr int32_t kVotingWindowOpenSecond = kVotingWindowOpenHour * 3600;
inline constexpr int32_t kVotingWindowEndSecond =
    kVotingWindowEndHour * 3600 + kVotingWindowEndMinute * 60;
inline constexpr int32_t kVotingWindowSeconds = kVotingWindowEndSecond - kVotingWindowOpenSecond;

// The window's end as a written time of day ("HH:MM:SS").
inline constexpr std::string_view kVotingWindowEndText = "23:01:00";
static_assert(kVotingWindowEndText.size() == 8 &&
                  (kVotingWindowEndText[0] - '0') * 10 + (kVotingWindowEndText[1] - '0') ==
                      kVotingWindowEndHour &&
                  (kVotingWindowEndText[3] - '0') * 10 + (kVotingWindowEndText[4] - '0') ==
                      kVotingWindowEndMinute &&
                  kVotingWindowEndText.substr(5) == ":00",
              "the written end names the same time as the numbers");

// True when a time of day with this hour lies before the window opens (its
// minutes and seconds never matter).
constexpr bool IsBeforeVotingWindowOpens(int32_t hour) {
  return hour < kVotingWindowOpenHour;
}

// True when a time of day with this hour and minute lies at or after the
// window's end, within the last hour of the day (its seconds never matter).
constexpr bool IsAtOrAfterVotingWindowEnd(int32_t hour, int32_t minute) {
  return hour == kVotingWindowEndHour && minute >= kVotingWindowEndMinute;
}
