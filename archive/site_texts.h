// Every English text of the season's site, in one table, marked for the
// catalogue (platform/text_catalogue.h): a page shows Tr(text), and values go
// in through FillText's numbered markers, so that a translation may order
// them freely.
#pragma once

#include "platform/text_catalogue.h"

namespace site_text {

// Each constant is fixed at compile time and so holds the English text itself; the translation is
// looked up only where a page passes it to Tr.
inline constexpr const char* kSeason = TrLater("Velmora 2006 season");
inline constexpr const char* kSeasonIndex = TrLater("Season index");
// The heading of the day's last table, the names no group lists.
inline constexpr const char* kRemainderTable = TrLater("Names not in any of the above groups");
inline constexpr const char* kNoCountYet = TrLater("No count has been archived yet.");
// Values go in by marker number: 3, 2006/03/01, 2006/03/03 and 120 read as "3 days, 2006/03/01 to
// 2006/03/03; 120 names." A translation may move the markers but must keep their numbers.
inline constexpr const char* kSeasonSummary = TrLater(
    "{1} days, {2} to {3}; {4} names. A day's result is its latest count, final once counted "
    "after the day's voting window closed.");
inline constexpr const char* kDrawnAt = TrLater("Drawn {1}.");
inline constexpr const char* kFindACharacter = TrLater("Find a character");
// The same words as kWorksTitle, the heading of the page this link leads to; a change to one
// belongs in both, as with kStandingsLink and kStandingsTitle.
inline constexpr const char* kWorksLink = TrLater("Works and their characters");
inline constexpr const char* kStandingsLink = TrLater("Season standings");
inline constexpr const char* kFeedLink = TrLater("Day results as an Atom feed");

// Has no colon of its own, since the works page adds one before its line of day links.
inline constexpr const char* kDays = TrLater("Days");
inline constexpr const char* kDate = TrLater("Date");
inline constexpr const char* kCounts = TrLater("Counts");
inline constexpr const char* kLatestCount = TrLater("Latest count");
inline constexpr const char* kResult = TrLater("Result");
inline constexpr const char* kFinal = TrLater("final");
inline constexpr const char* kProvisional = TrLater("provisional");
inline constexpr const char* kVotes = TrLater("Votes");
inline constexpr const char* kInvalidTime = TrLater("Invalid time");
inline constexpr const char* kRepeatedCode = TrLater("Repeated code");
inline constexpr const char* kTooManyNames = TrLater("Too many names");
inline constexpr const char* kValid = TrLater("Valid");
inline constexpr const char* kLeader = TrLater("Leader");

inline constexpr const char* kPossiblySame = TrLater("Possibly the same character");
// This is HTML, not plain text: the escapes make the reader see the entity itself spelled out
// between quotation marks. A translation must keep them, or the browser would show a mere blank
// there.
inline constexpr const char* kPossiblySameWhy = TrLater(
    "These names differ only in width variants, a blank at the end, or &quot;&amp;nbsp;&quot; "
    "against a blank. They are counted apart, as the count has them; an alias file "
    "(--alias) joins them in this history.");

// The day's page.
inline constexpr const char* kDayTitle = TrLater("{1}: the day's result");
inline constexpr const char* kDayResult =
    TrLater("{1} result, counted {2} ({3} counts of the day).");
inline constexpr const char* kPreviousDay = TrLater("Previous day");
inline constexpr const char* kNextDay = TrLater("Next day");
inline constexpr const char* kRanklist = TrLater("The ranklist of the day");
inline constexpr const char* kAudit = TrLater("Why each vote counted or not");
inline constexpr const char* kThreads = TrLater("The board's threads of the day");
inline constexpr const char* kRank = TrLater("Rank");
inline constexpr const char* kName = TrLater("Name");
// This share and the next differ in what they divide by: 30 votes in a group of 120, on a day of
// 600, are 25% of the group and 5% of the day.
inline constexpr const char* kShareOfGroup = TrLater("Share of the group");
inline constexpr const char* kShareOfDay = TrLater("Share of the day");
inline constexpr const char* kCleanedVotes = TrLater("Cleaned votes");
inline constexpr const char* kCleanedRank = TrLater("Cleaned rank");
inline constexpr const char* kOfficialRow = TrLater("Official count");
inline constexpr const char* kCleanedRow = TrLater("Cleaned count");
// The level in {1} is itself left out: with 3, the votes of patterns at 3 and above go and those
// at 2 stay.
inline constexpr const char* kCleanedWhy = TrLater(
    "The cleaned count leaves out the valid votes of the vote patterns at {1} and above; it is "
    "shown beside the official count, which stands.");
inline constexpr const char* kNotReviewed =
    TrLater("This day's count was archived without a review: the official count only.");
inline constexpr const char* kGroupTotal = TrLater("{1} votes in this table.");

// The works index.
inline constexpr const char* kWorksTitle = TrLater("Works and their characters");
// The order promised here is that of the names' UTF-8 bytes, which the drawing gets from its
// sorted map; a change of order there needs a change here.
inline constexpr const char* kWorksWhy = TrLater(
    "Every character under its work (the text after the at sign), the works in the order of "
    "their names; the season's days, listed first, lead to each day's result.");
// Stands as the heading where a work's name would, for characters whose work is empty. An empty
// name sorts before any other, so this group leads the list.
inline constexpr const char* kNoWork = TrLater("(no work given)");

// The standings.
inline constexpr const char* kStandingsTitle = TrLater("Season standings");
// Describes an order that the standings page takes ready-made from SiteContext::Standings, so the
// two must change together. By this text, a character first on 3 days stands above one first on 2,
// whatever their votes in all.
inline constexpr const char* kStandingsWhy = TrLater(
    "Weighed by the days each character stood: first the days it came first in its group, then "
    "its average share of its group's votes over the days it stood, then its days stood. Votes "
    "in all favour those who stood often, so they come last.");
// This and the next three head the standings' columns in this order, after the place and the name.
inline constexpr const char* kDaysStood = TrLater("Days stood");
inline constexpr const char* kDaysFirst = TrLater("Days first in its group");
inline constexpr const char* kAverageShare = TrLater("Average share of its group's votes");
inline constexpr const char* kVotesInAll = TrLater("Votes in all");
inline constexpr const char* kPages = TrLater("Pages:");
// {1} is the list's title and {2} the page's number, from 2 up, as in "Season standings, page 2";
// the first page shows the bare title.
inline constexpr const char* kPageOf = TrLater("{1}, page {2}");

// A character's page.
inline constexpr const char* kCharacterTitle = TrLater("{1} - Velmora 2006 season");
inline constexpr const char* kInWorks = TrLater("Its work and its fellows");
// Ends in a blank so that the names can follow directly; a translation has to keep it.
inline constexpr const char* kAlsoCountedAs =
    TrLater("Also counted as (joined by the alias file): ");
inline constexpr const char* kBestRank = TrLater("Best rank in its group");
inline constexpr const char* kNone = TrLater("none");
inline constexpr const char* kVotesPerDay = TrLater("Votes per day");
inline constexpr const char* kSharePerDay = TrLater("Share of its group's votes per day");
inline constexpr const char* kRankPerDay = TrLater("Rank in its group per day");
inline constexpr const char* kGroup = TrLater("Group");
// An absent day is a gap in the line, not a fall to zero.
inline constexpr const char* kAbsentNote =
    TrLater("Days it did not stand are left empty: the lines break there.");
inline constexpr const char* kAsJson = TrLater("Its days as JSON");

// The feed.
inline constexpr const char* kFeedTitle = TrLater("Velmora 2006 season: day results");
inline constexpr const char* kFeedEntry = TrLater("{1}: {2} result");
inline constexpr const char* kFeedLeader = TrLater("{1}: {2} ({3} votes)");
inline constexpr const char* kFeedSummary = TrLater("{1} valid votes.");

}  // namespace site_text
