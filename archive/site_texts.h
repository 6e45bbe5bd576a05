// Every English text of the season's site, in one table, so that the site
// speaks one language from one place. Values go in through numbered markers
// ("{1}", "{2}"), never by gluing pieces, so that a translation may reorder
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace site_text {

inline constexpr const char* kSeason = "Velmora 2006 season";
inline constexpr const char* kSeasonIndex = "Season index";
inline constexpr const char* kNoCountYet = "No count has been archived yet.";
inline constexpr const char* kSeasonSummary =
    "{1} days, {2} to {3}; {4} names. A day's result is its latest count, final once counted "
    "after the day's voting window closed.";
inline constexpr const char* kDrawnAt = "Drawn {1}.";
inline constexpr const char* kFindACharacter = "Find a character";
inline constexpr const char* kWorksLink = "Works and their characters";
inline constexpr const char* kStandingsLink = "Season standings";
inline constexpr const char* kFeedLink = "Day results as an Atom feed";

inline constexpr const char* kDays = "Days";
inline constexpr const char* kDate = "Date";
inline constexpr const char* kCounts = "Counts";
inline constexpr const char* kLatestCount = "Latest count";
inline constexpr const char* kResult = "Result";
inline constexpr const char* kFinal = "final";
inline constexpr const char* kProvisional = "provisional";
inline constexpr const char* kVotes = "Votes";
inline constexpr const char* kInvalidTime = "Invalid time";
inline constexpr const char* kRepeatedCode = "Repeated code";
inline constexpr const char* kTooManyNames = "Too many names";
inline constexpr const char* kValid = "Valid";
inline constexpr const char* kLeader = "Leader";

inline constexpr const char* kPossiblySame = "Possibly the same character";
inline constexpr const char* kPossiblySameWhy =
    "These names differ only in width variants, a blank at the end, or &quot;&amp;nbsp;&quot; "
    "against a blank. They are counted apart, as the count has them; an alias file "
    "(--alias) joins them in this history.";

// The day's page.
inline constexpr const char* kDayTitle = "{1}: the day's result";
inline constexpr const char* kDayResult = "{1} result, counted {2} ({3} counts of the day).";
inline constexpr const char* kPreviousDay = "Previous day";
inline constexpr const char* kNextDay = "Next day";
inline constexpr const char* kRanklist = "The ranklist of the day";
inline constexpr const char* kAudit = "Why each vote counted or not";
inline constexpr const char* kThreads = "The board's threads of the day";
inline constexpr const char* kRank = "Rank";
inline constexpr const char* kName = "Name";
inline constexpr const char* kShareOfGroup = "Share of the group";
inline constexpr const char* kShareOfDay = "Share of the day";
inline constexpr const char* kOfficial = "official";
inline constexpr const char* kCleaned = "cleaned";
inline constexpr const char* kNoVotes = "no votes";
inline constexpr const char* kGroupTotal = "{1} votes in this table.";

// The works index.
inline constexpr const char* kWorksTitle = "Works and their characters";
inline constexpr const char* kWorksWhy =
    "Every character under its work (the text after the at sign), works in the order of their "
    "names; each character with its days stood and its votes in all.";
inline constexpr const char* kNoWork = "(no work given)";
inline constexpr const char* kWorkLine = "{1} days, {2} votes";

// The standings.
inline constexpr const char* kStandingsTitle = "Season standings";
inline constexpr const char* kStandingsWhy =
    "Weighed by the days each character stood: first the days it came first in its group, then "
    "its average share of its group's votes over the days it stood, then its days stood. Votes "
    "in all favour those who stood often, so they come last.";
inline constexpr const char* kDaysStood = "Days stood";
inline constexpr const char* kDaysFirst = "Days first in its group";
inline constexpr const char* kAverageShare = "Average share of its group's votes";
inline constexpr const char* kVotesInAll = "Votes in all";
inline constexpr const char* kPages = "Pages:";
inline constexpr const char* kPageOf = "{1}, page {2}";

// A character's page.
inline constexpr const char* kCharacterTitle = "{1} - Velmora 2006 season";
inline constexpr const char* kInWorks = "Its work and its fellows";
inline constexpr const char* kAlsoCountedAs = "Also counted as (joined by the alias file): ";
inline constexpr const char* kBestRank = "Best rank in its group";
inline constexpr const char* kNone = "none";
inline constexpr const char* kVotesPerDay = "Votes per day";
inline constexpr const char* kSharePerDay = "Share of its group's votes per day";
inline constexpr const char* kRankPerDay = "Rank in its group per day";
inline constexpr const char* kGroup = "Group";
inline constexpr const char* kAbsentNote =
    "Days it did not stand are left empty: the lines break there.";
inline constexpr const char* kChartVotesPoint = "{1}: {2} votes";
inline constexpr const char* kChartSharePoint = "{1}: {2} of its group's votes";
inline constexpr const char* kChartRankPoint = "{1}: rank {2} of {3} in {4}";
inline constexpr const char* kAsJson = "Its days as JSON";

// The feed.
inline constexpr const char* kFeedTitle = "Velmora 2006 season: day results";
inline constexpr const char* kFeedEntry = "{1}: {2} result";
inline constexpr const char* kFeedLeader = "{1}: {2} ({3} votes)";
inline constexpr const char* kFeedSummary = "{1} valid votes.";

}  // namespace site_text

// text with each "{N}" replaced by values[N - 1].
inline std::string FillSiteText(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '{' && at + 2 < text.size() && text[at + 2] == '}' && text[at + 1] >= '1' &&
        text[at + 1] <= '9' && static_cast<size_t>(text[at + 1] - '1') < values.size()) {
      out += values[static_cast<size_t>(text[at + 1] - '1')];
      at += 3;
    } else {
      out += text[at++];
    }
  }
  return out;
}
