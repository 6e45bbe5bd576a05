#include "report/review_impact.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Each name's ranks in the tables that list it, by name.
std::map<std::string_view, std::vector<TableRank>> TableRanks(const RankTables& tables) {
  std::map<std::string_view, std::vector<TableRank>> ranks;
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    for (const RankedRow& row : tables.tables[t].rows) {
      ranks[tables.names[row.name].name].push_back({t, row.rank});
    }
  }
  return ranks;
}

// The names of a table's rows from its first up to rank `last`, in ranklist order.
std::vector<std::string_view> NamesUpTo(const RankTables& tables, size_t t, int32_t last) {
  std::vector<std::string_view> names;
  if (t >= tables.tables.size()) return names;
  for (const RankedRow& row : tables.tables[t].rows) {
    if (row.rank > last) break;
    names.push_back(tables.names[row.name].name);
  }
  return names;
}

}  // namespace

int32_t NameImpact::RankIn(size_t table) const {
  for (const TableRank& rank : ranks) {
    if (rank.table == table) return rank.rank;
  }
  return 0;
}

ReviewImpact CompareCounts(const TallyResult& official, const TallyResult& other,
                           const CounterOptions& options,
                           std::span<const std::string_view> firstNames) {
  const RankTables before = BuildRankTables(official, options);
  const RankTables after = BuildRankTables(other, options);
  const std::map<std::string_view, std::vector<TableRank>> ranksBefore = TableRanks(before);
  const std::map<std::string_view, std::vector<TableRank>> ranksAfter = TableRanks(after);
  std::map<std::string_view, size_t> officialPlace;  // in the official ranking order
  for (size_t n = 0; n < before.names.size(); ++n) officialPlace[before.names[n].name] = n;

  ReviewImpact impact;
  for (const RankedTable& table : before.tables) impact.tableTitles.push_back(table.title);
  const auto add = [&](std::string_view name, int32_t votes) {
    NameImpact entry{std::string(name), votes, 0, {}, {}};
    if (const auto found = ranksAfter.find(name); found != ranksAfter.end() && votes > 0)
      entry.ranks = found->second;
    if (const auto found = officialPlace.find(name); found != officialPlace.end()) {
      entry.officialVotes = before.names[found->second].votes;
      if (const auto ranks = ranksBefore.find(name); ranks != ranksBefore.end())
        entry.officialRanks = ranks->second;
    }
    impact.names.push_back(std::move(entry));
  };
  for (const RankedName& name : after.names) add(name.name, name.votes);
  std::set<std::string_view> counted;
  for (const RankedName& name : after.names) counted.insert(name.name);
  for (const RankedName& name : before.names) {
    if (!counted.count(name.name)) add(name.name, 0);
  }
  std::map<std::string_view, size_t> indexOf;  // in impact.names
  for (size_t i = 0; i < impact.names.size(); ++i) indexOf[impact.names[i].name] = i;

  // The changed names: those asked for first, each part in official order.
  std::vector<size_t> changed;
  for (const RankedName& name : before.names) {
    const size_t i = indexOf.at(name.name);
    if (impact.names[i].Changes()) changed.push_back(i);
  }
  const std::set<std::string_view> first(firstNames.begin(), firstNames.end());
  std::stable_partition(changed.begin(), changed.end(),
                        [&](size_t i) { return first.count(impact.names[i].name) > 0; });
  impact.changed = std::move(changed);

  const auto indexes = [&](const std::vector<std::string_view>& names) {
    std::vector<size_t> out;
    for (const std::string_view name : names) out.push_back(indexOf.at(name));
    return out;
  };
  for (size_t t = 0; t < before.tables.size(); ++t) {
    const std::vector<std::string_view> leadBefore = NamesUpTo(before, t, 1);
    const std::vector<std::string_view> leadAfter = NamesUpTo(after, t, 1);
    if (leadBefore != leadAfter)
      impact.leadChanges.push_back({t, indexes(leadBefore), indexes(leadAfter)});
    if (NamesUpTo(before, t, 3) != NamesUpTo(after, t, 3)) impact.topThreeChanging.push_back(t);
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
      if (found != result.votesByName.end() && --found->second == 0)
        result.votesByName.erase(found);
    }
  }
  result.validVotes -= static_cast<int32_t>(votes.size());
  return result;
}

std::vector<std::string_view> NamesOfVotes(const std::vector<uint32_t>& votes,
                                           const ThreadCache& cache, const VoteAudit& audit) {
  std::vector<std::string_view> names;
  std::set<std::string_view> seen;
  for (const uint32_t v : votes) {
    const PostVerdict& verdict = audit.Posts()[v];
    for (const std::string_view name : cache.threads[verdict.thread].posts[verdict.post].names) {
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  return names;
}
