// One count as the season archive keeps it: the contest date, when it was
// counted, the settings it ran with, the five counters, the day's groups and
// every name with votes, ranked as the ranklist ranks it.
//
// A plain value: it owns all it holds. Names and titles are the board's
// Shift_JIS bytes, markers included; two names are the same when their bytes
// are equal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/records.h"

// The heading of the last ranked table, which lists the names of no group.
inline constexpr const char* kRemainderTableTitle = "Names not in any of the above groups";

struct ArchivedGroup {
  std::string title;               // as the page gives it
  std::vector<std::string> names;  // in page order, repeats kept

  bool operator==(const ArchivedGroup&) const = default;
};

struct ArchivedRank {
  // The table: a group's position, or the number of groups for the table of
  // the names in no group.
  int32_t table = 0;
  int32_t rank = 0;  // 1, 2, 2, 4: equal votes share a rank

  bool operator==(const ArchivedRank&) const = default;
};

struct ArchivedName {
  std::string name;
  int32_t votes = 0;
  bool listed = true;               // false where the ranklist colours the row light red
  std::vector<ArchivedRank> ranks;  // each table that lists it, in table order

  bool operator==(const ArchivedName&) const = default;
};

struct ArchivedCount {
  std::string contestDate;  // "YYYY/MM/DD"
  std::string countedAt;    // "YYYY/MM/DD HH:MM:SS", local time
  bool final = false;       // counted after the day's voting window closed
  int32_t maxNamesPerVote = 0;
  bool useNameList = false;
  bool nameListLoaded = false;
  bool nameListApplied = false;  // the day's list took part in the names rule
  std::string board;
  int32_t totalVotes = 0;
  int32_t invalidTimeVotes = 0;
  int32_t repeatedCodeVotes = 0;
  int32_t tooManyNamesVotes = 0;
  int32_t validVotes = 0;
  std::vector<ArchivedGroup> groups;  // the day's list in page order
  std::vector<ArchivedName> names;    // every name with votes, in ranking order

  bool operator==(const ArchivedCount&) const = default;
};

// The count of result with the options it ran with, read from board.
ArchivedCount ArchivedCountOf(const TallyResult& result, const CounterOptions& options,
                              const std::string& board);

// Whether a count made at countedAt ("YYYY/MM/DD HH:MM:SS") of contestDate
// ("YYYY/MM/DD") came after the day's voting window closed (23:00:59).
bool IsCountedAfterWindow(const std::string& contestDate, const std::string& countedAt);

// "YYYY/MM/DD" of the options' contest date.
std::string ContestDateText(const CounterOptions& options);
