// One count as the season archive keeps it: the contest date, when it was
// counted, the settings it ran with, the five counters, the day's groups,
// every name with votes, ranked as the ranklist ranks it, the board's threads
// it counted and, when the count was reviewed, the review's cleaned count and
// its clusters at suspicious and above.
//
// A plain value: it owns all it holds. Names and titles are the board's
// Shift_JIS bytes, markers included; two names are the same when their bytes
// are equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "review/vote_review.h"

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

// One thread of the board that the count counted.
// key and url hold printable ASCII only: any other byte of the board's is
// written %XX.
struct ArchivedThread {
  std::string key;    // the board's key of the thread (the last part of its address)
  std::string title;  // Shift_JIS bytes as the board titles it; empty when not known
  std::string url;

  bool operator==(const ArchivedThread&) const = default;
};

// One cluster of the review, at suspicious or above.
struct ArchivedCluster {
  std::string id;  // the review's id of the cluster; printable ASCII, as for ArchivedThread
  ReviewLevel level = ReviewLevel::kSuspicious;
  std::vector<SignalKind> kinds;  // of its signals, each once, in the cluster's signal order
  int32_t votes = 0;              // valid votes in the cluster
  bool dismissed = false;         // organisers found it innocent: never removed

  bool operator==(const ArchivedCluster&) const = default;
};

// The review of a count: the cleaned count beside the official one.
struct ArchivedReview {
  ReviewLevel cleanLevel = ReviewLevel::kHigh;  // clusters at this level and above were removed
  int32_t validVotes = 0;  // of the cleaned count; its other four counters are the official ones
  // Every name with cleaned votes, in the cleaned ranking order, ranked in the
  // count's tables as the ranklist ranks them.
  std::vector<ArchivedName> names;
  std::vector<ArchivedCluster> clusters;  // at suspicious and above, in the review's order

  bool operator==(const ArchivedReview&) const = default;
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
  std::vector<ArchivedGroup> groups;     // the day's list in page order
  std::vector<ArchivedName> names;       // every name with votes, in ranking order
  std::vector<ArchivedThread> threads;   // the threads counted, in counting order
  std::optional<ArchivedReview> review;  // none for a count that was not reviewed

  bool operator==(const ArchivedCount&) const = default;
};

// What a count's review reads and gives, for the archive: the cache and
// audit of the count, and its review. All three are the caller's.
struct CountReview {
  const ThreadCache& cache;
  const VoteAudit& audit;
  const VoteReview& review;
};

// The count of result with the options it ran with, read from board; with
// reviewed, also the threads it counted and its review.
ArchivedCount ArchivedCountOf(const TallyResult& result, const CounterOptions& options,
                              const std::string& board, const CountReview* reviewed = nullptr);

// The names of a count with the votes of votesByName (ordered by bytes),
// in ranking order and ranked in the tables of groups as the ranklist ranks
// them; listed and the tables follow the name-list switches.
std::vector<ArchivedName> RankedNamesOf(const std::map<std::string, int32_t>& votesByName,
                                        const std::vector<ArchivedGroup>& groups, bool useNameList,
                                        bool nameListLoaded);

// The board's key of a thread: the last part of its address that is not empty.
std::string ThreadKeyOf(const std::string& url);

// Whether a count made at countedAt ("YYYY/MM/DD HH:MM:SS") of contestDate
// ("YYYY/MM/DD") came after the day's voting window closed (23:00:59).
bool IsCountedAfterWindow(const std::string& contestDate, const std::string& countedAt);
