// The rules the counter applies to what the user typed, the lists the user
// picks reload intervals from, and the reload timer's due test. Plain
// functions and tables, shared by the desktop dialog and velmora-count.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system_time.h"
#include "platform/text_catalogue.h"

struct ContestDate {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
};

// The date as the date box shows it: "%d/%02d/%02d" (2006/03/15).
std::string FormatContestDate(const ContestDate& date);

// Reads the first 10 bytes of text as a contest date. It is taken when its 5th
// and 8th bytes are "/" and "%d/%d/%d" reads three numbers (no range test).
// Otherwise the date is today's and *replacement (when given) is set to the
// text the box should show instead, "%d/%02d/%02d"; it is cleared when the text
// stands.
ContestDate ParseContestDate(std::string_view text, const SYSTEMTIME& today,
                             std::string* replacement);

// Reads the first 10 bytes of text as the names-per-vote limit: a number at its
// start (optional blanks and sign), anything after it ignored, no range test
// beyond holding it in 32 bits (larger numbers become INT32_MAX). Otherwise the
// default of the contest month (1 from August on, else 8), and *replacement
// (when given) is set to "1" or "8"; it is cleared when the text stands.
int32_t ParseMaxNamesPerVote(std::string_view text, int32_t contestMonth, std::string* replacement);

// The default limit of a contest month: 1 when month > 7, else 8.
int32_t DefaultMaxNamesPerVote(int32_t contestMonth);

// One item of a reload-interval list: the text the list shows and its minutes.
struct ReloadInterval {
  std::string_view text;
  int32_t minutes;
};
// The two lists in their order: the new and two latest threads, and the older
// threads. The first item of each is the default; velmora-count takes exactly
// these minutes.
// The texts are English source texts, zero-terminated, shown through Tr().
inline constexpr std::array<ReloadInterval, 4> kNewThreadIntervals{{{TrLater("15 minutes"), 15},
                                                                    {TrLater("30 minutes"), 30},
                                                                    {TrLater("45 minutes"), 45},
                                                                    {TrLater("1 hour"), 60}}};
inline constexpr std::array<ReloadInterval, 4> kOldThreadIntervals{{{TrLater("30 minutes"), 30},
                                                                    {TrLater("1 hour"), 60},
                                                                    {TrLater("1.5 hour"), 90},
                                                                    {TrLater("2 hours"), 120}}};

// The minutes of item index of list: (index + 1) times the first item's
// minutes, which the lists' items follow.
int32_t IntervalMinutes(std::span<const ReloadInterval> list, int index);

// The timer's test: the live cache, last loaded at cacheLoadTime, is due when
// its load time plus the shorter of the two intervals (minutes) lies strictly
// before now. Throws std::invalid_argument as SystemTimeToSeconds does.
bool IsReloadDue(const SYSTEMTIME& cacheLoadTime, int32_t newThreadInterval,
                 int32_t oldThreadInterval, const SYSTEMTIME& now);
