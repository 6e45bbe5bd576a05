// What the cleaned count changes against the official one, read as the
// ranklist reads: every name's votes and its rank in each table that lists it
// (one table per group, then the names in no group), the names whose votes or
// ranks change, and the tables whose first place or top three change. For the
// explaining outputs, which show it beside the official count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "report/rank_tables.h"
#include "review/vote_review.h"

struct TableRank {
  size_t table = 0;  // index in the official tables (the cleaned count has the same)
  int32_t rank = 0;  // as the ranklist ranks it: equal votes share a rank
  bool operator==(const TableRank&) const = default;
};

struct NameImpact {
  std::string name;   // Shift_JIS, with its markers
  int32_t votes = 0;  // cleaned
  int32_t officialVotes = 0;
  std::vector<TableRank> ranks;  // cleaned, in table order; empty without cleaned votes
  std::vector<TableRank> officialRanks;

  bool Changes() const { return votes != officialVotes || ranks != officialRanks; }
  // The name's rank in table in the cleaned count; 0 where it has none.
  int32_t RankIn(size_t table) const;
};

// The names at rank 1 of one table in both counts, where they differ.
struct LeadChange {
  size_t table = 0;
  std::vector<size_t> official;  // indexes in ReviewImpact::names, in ranklist order
  std::vector<size_t> cleaned;   // empty when the cleaned table holds no name
};

struct ReviewImpact {
  std::vector<std::string> tableTitles;  // the official tables' titles, in table order
  // Every officially counted name: in the cleaned count's ranking order, then
  // the names the cleaned count leaves without votes, in official order.
  std::vector<NameImpact> names;
  // The names whose votes or ranks change (indexes in names): the names
  // asked for first, then the others, each part in the official ranklist's
  // order (ties as the ranklist orders them).
  std::vector<size_t> changed;
  std::vector<LeadChange> leadChanges;   // in table order
  std::vector<size_t> topThreeChanging;  // tables whose names at ranks 1 to 3 change
};

// The official count against a count of the same day (the cleaned one, or
// the official one without some votes); firstNames (Shift_JIS, with their
// markers) come first among the changed names.
ReviewImpact CompareCounts(const TallyResult& official, const TallyResult& other,
                           const CounterOptions& options,
                           std::span<const std::string_view> firstNames = {});
// The same, with the official count's tables given (BuildRankTables of the
// official count and options), for callers that compare it with many counts.
ReviewImpact CompareCounts(const RankTables& official, const TallyResult& other,
                           const CounterOptions& options,
                           std::span<const std::string_view> firstNames = {});

// The official count without the votes of one cluster (their names as
// counted; audit and cache as counted).
TallyResult WithoutVotes(const TallyResult& official, const std::vector<uint32_t>& votes,
                         const ThreadCache& cache, const VoteAudit& audit);

// The distinct names of the votes, in the order they first appear.
std::vector<std::string_view> NamesOfVotes(const std::vector<uint32_t>& votes,
                                           const ThreadCache& cache, const VoteAudit& audit);
