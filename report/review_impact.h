// What the cleaned count changes against the official one, as the ranklist
// ranks both: every name's votes and ranks in each table, the names whose rank
// changes, and whether the first place, the top three or a group's lead
// changes. For the explaining outputs, which show it beside the official
// count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/records.h"
#include "report/rank_tables.h"
#include "review/vote_review.h"

struct TableRank {
  size_t table = 0;  // index in the official tables (the cleaned count has the same)
  int32_t rank = 0;
};

struct NameImpact {
  std::string name;   // Shift_JIS, with its markers
  int32_t votes = 0;  // cleaned
  int32_t officialVotes = 0;
  int32_t rank = 0;  // over all names, equal votes sharing a rank; 0 without cleaned votes
  int32_t officialRank = 0;
  std::vector<TableRank> ranks;  // cleaned, in table order
  std::vector<TableRank> officialRanks;
};

struct ReviewImpact {
  // Every officially counted name: in the cleaned count's ranking order, then
  // the names the cleaned count leaves without votes, in official order.
  std::vector<NameImpact> names;
  bool firstPlaceChanges = false;          // the names at rank 1 over all names
  bool topThreeChanges = false;            // the names at ranks 1 to 3 over all names
  std::vector<size_t> groupLeadsChanging;  // group tables whose rank-1 names change
  // The names whose rank over all names changes, in the cleaned order.
  std::vector<size_t> rankChanges;  // indexes in names
};

// The official count against a count of the same day (the cleaned one, or
// the official one without some votes).
ReviewImpact CompareCounts(const TallyResult& official, const TallyResult& other,
                           const CounterOptions& options);

// The official count without the votes of one cluster (their names as
// counted; audit and cache as counted).
TallyResult WithoutVotes(const TallyResult& official, const std::vector<uint32_t>& votes,
                         const ThreadCache& cache, const VoteAudit& audit);
