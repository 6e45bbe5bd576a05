/*
 * Ranks two counts with the same options and pairs the results by name, because a name's index
 * differs between the two sets of tables. CompareCounts first builds tables, overall ranks and
 * per-table ranks for both sides, then fills one list of names, from which the rank changes
 * follow. The first place, the top three and the group leads are compared as sets of names.
 * WithoutVotes makes a reduced count that can be handed to CompareCounts as the other side.
 */
#include "report/review_impact.h"

#include <map>
#include <set>

namespace {

// Ranks over all names (1, 2, 2, 4) in the tables' ranking order.
std::vector<int32_t> OverallRanks(const RankTables& tables) {
  std::vector<int32_t> ranks(tables.names.size());
  int32_t rank = 1;
  for (size_t n = 0; n < tables.names.size(); ++n) {
    // A tie keeps the rank of the name above, and the next lower count takes its own position:
    // votes 9, 7, 7, 4 give 1, 2, 2, 4.
    if (n > 0 && tables.names[n].votes < tables.names[n - 1].votes) {
      rank = static_cast<int32_t>(n + 1);
    }
    ranks[n] = rank;
  }
  return ranks;
}

// Each name's ranks in the tables that list it, by name.
std::map<std::string, std::vector<TableRank>> TableRanks(const RankTables& tables) {
  std::map<std::string, std::vector<TableRank>> ranks;
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    for (const RankedRow& row : tables.tables[t].rows) {
      ranks[tables.names[row.name].name].push_back({t, row.rank});
    }
  }
  return ranks;
}

// The names at most at rank `last` over all names.
std::set<std::string> NamesUpTo(const RankTables& tables, const std::vector<int32_t>& ranks,
                                int32_t last) {
  std::set<std::string> names;
  // Ranks never fall along the list, so the first one past `last` ends it. Ties can bring in more
  // than `last` names: ranks 1, 1, 1, 1, 5 give four names for last = 3.
  for (size_t n = 0; n < tables.names.size() && ranks[n] <= last; ++n) {
    names.insert(tables.names[n].name);
  }
  return names;
}

std::set<std::string> Leads(const RankTables& tables, size_t t) {
  std::set<std::string> names;
  for (const RankedRow& row : tables.tables[t].rows) {
    if (row.rank == 1) names.insert(tables.names[row.name].name);
  }
  return names;
}

}  // namespace

ReviewImpact CompareCounts(const TallyResult& official, const TallyResult& other,
                           const CounterOptions& options) {
  const RankTables before = BuildRankTables(official, options);
  const RankTables after = BuildRankTables(other, options);
  const std::vector<int32_t> ranksBefore = OverallRanks(before);
  const std::vector<int32_t> ranksAfter = OverallRanks(after);
  std::map<std::string, std::vector<TableRank>> tablesBefore = TableRanks(before);
  std::map<std::string, std::vector<TableRank>> tablesAfter = TableRanks(after);
  std::map<std::string, std::pair<int32_t, int32_t>> officialOf;  // votes, rank
  for (size_t n = 0; n < before.names.size(); ++n) {
    officialOf[before.names[n].name] = {before.names[n].votes, ranksBefore[n]};
  }
  ReviewImpact impact;
  std::set<std::string> seen;
  for (size_t n = 0; n < after.names.size(); ++n) {
    const std::string& name = after.names[n].name;
    // The official fields start at zero and empty, which is how a name without official votes
    // stays.
    NameImpact entry{name, after.names[n].votes, 0, ranksAfter[n], 0, tablesAfter[name], {}};
    if (const auto found = officialOf.find(name); found != officialOf.end()) {
      entry.officialVotes = found->second.first;
      entry.officialRank = found->second.second;
      entry.officialRanks = tablesBefore[name];
    }
    seen.insert(name);
    impact.names.push_back(std::move(entry));
  }
  for (size_t n = 0; n < before.names.size(); ++n) {
    const std::string& name = before.names[n].name;
    if (seen.count(name)) continue;
    impact.names.push_back(
        {name, 0, before.names[n].votes, 0, ranksBefore[n], {}, tablesBefore[name]});
  }
  for (size_t i = 0; i < impact.names.size(); ++i) {
    // Rank 0 means no votes on that side, so a name that drops out or newly appears counts as a
    // change too.
    if (impact.names[i].rank != impact.names[i].officialRank) impact.rankChanges.push_back(i);
  }
  impact.firstPlaceChanges = NamesUpTo(before, ranksBefore, 1) != NamesUpTo(after, ranksAfter, 1);
  impact.topThreeChanges = NamesUpTo(before, ranksBefore, 3) != NamesUpTo(after, ranksAfter, 3);
  for (size_t t = 0; t < before.tables.size() && t < after.tables.size(); ++t) {
    if (before.tables[t].remainder) continue;
    if (Leads(before, t) != Leads(after, t)) impact.groupLeadsChanging.push_back(t);
  }
  return impact;
}

TallyResult WithoutVotes(const TallyResult& official, const std::vector<uint32_t>& votes,
                         const ThreadCache& cache, const VoteAudit& audit) {
  TallyResult result = official;
  for (const uint32_t v : votes) {
    const PostVerdict& verdict = audit.Posts()[v];
    for (const std::string_view name : cache.threads[verdict.thread].posts[verdict.post].names) {
      const auto found = result.votesByName.find(std::string(name));
      // Each index in votes must be there once and belong to a counted vote, as its names are
      // subtracted unchecked. A name that falls from 1 to 0 is erased, so the tables built from
      // the result do not list it.
      if (found != result.votesByName.end() && --found->second == 0)
        result.votesByName.erase(found);
    }
  }
  result.validVotes -= static_cast<int32_t>(votes.size());
  return result;
}
