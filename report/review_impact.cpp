/*
 * Compares two counts of a day by way of their rank tables. CompareCounts matches names by text,
 * since an index into one count's names means nothing in the other's, and uses places in
 * ReviewImpact::names as the common index for changed names and lead changes. WithoutVotes derives
 * a count that can be compared in this way, and NamesOfVotes collects names that can be put first.
 */
#include "report/review_impact.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace {

// Each name's ranks in the tables that list it, in table order, by the
// name's place in tables.names.
std::vector<std::vector<TableRank>> RanksOfNames(const RankTables& tables) {
  std::vector<std::vector<TableRank>> ranks(tables.names.size());
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    for (const RankedRow& row : tables.tables[t].rows) ranks[row.name].push_back({t, row.rank});
  }
  return ranks;
}

// The places in tables.names of a table's rows from its first up to rank
// `last`, in ranklist order.
std::vector<size_t> NamesUpTo(const RankTables& tables, size_t t, int32_t last) {
  std::vector<size_t> names;
  // A table missing from one count reads as empty, so it can still be compared with the other
  // count's.
  if (t >= tables.tables.size()) return names;
  for (const RankedRow& row : tables.tables[t].rows) {
    // Stops at the first higher rank, which relies on rows sorted by rank. Ties stay together:
    // with last = 3, ranks 1, 2, 3, 3, 5 give four names.
    if (row.rank > last) break;
    names.push_back(row.name);
  }
  return names;
}

// True when both lists name the same texts in the same order (a: places in
// before.names, b: in after.names).
bool SameNames(const RankTables& before, const std::vector<size_t>& a, const RankTables& after,
               const std::vector<size_t>& b) {
  // Given both ends, std::equal also returns false when the lengths differ.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](size_t x, size_t y) {
    return before.names[x].name == after.names[y].name;
  });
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
  return CompareCounts(BuildRankTables(official, options), other, options, firstNames);
}

ReviewImpact CompareCounts(const RankTables& before, const TallyResult& other,
                           const CounterOptions& options,
                           std::span<const std::string_view> firstNames) {
  const RankTables after = BuildRankTables(other, options);
  const std::vector<std::vector<TableRank>> ranksBefore = RanksOfNames(before);
  const std::vector<std::vector<TableRank>> ranksAfter = RanksOfNames(after);
  // The keys are views of the strings in before.names, which must not change while the map is in
  // use.
  std::unordered_map<std::string_view, size_t> officialPlace;  // in before.names
  officialPlace.reserve(before.names.size());
  for (size_t n = 0; n < before.names.size(); ++n) officialPlace.emplace(before.names[n].name, n);

  // The cleaned count's names come first, so that the name at place n of
  // after.names is impact.names[n]; impactOf gives each official name's place.
  constexpr size_t kNone = SIZE_MAX;
  std::vector<size_t> impactOf(before.names.size(), kNone);
  ReviewImpact impact;
  for (const RankedTable& table : before.tables) impact.tableTitles.push_back(table.title);
  for (size_t n = 0; n < after.names.size(); ++n) {
    const RankedName& name = after.names[n];
    NameImpact entry{name.name, name.votes, 0, {}, {}};
    // A table may list a name that has no votes; its rank is dropped, so that it counts as having
    // none.
    if (name.votes > 0) entry.ranks = ranksAfter[n];
    if (const auto found = officialPlace.find(name.name); found != officialPlace.end()) {
      entry.officialVotes = before.names[found->second].votes;
      entry.officialRanks = ranksBefore[found->second];
      // Taken before the push_back below, so the size is the index the entry is about to get.
      impactOf[found->second] = impact.names.size();
    }
    impact.names.push_back(std::move(entry));
  }
  for (size_t p = 0; p < before.names.size(); ++p) {
    // What remains are official names absent from the other count; they are appended with 0 votes
    // and no ranks.
    if (impactOf[p] != kNone) continue;
    impactOf[p] = impact.names.size();
    impact.names.push_back({before.names[p].name, 0, before.names[p].votes, {}, ranksBefore[p]});
  }

  // The changed names: those asked for first, each part in official order.
  std::vector<size_t> changed;
  for (size_t p = 0; p < before.names.size(); ++p) {
    if (impact.names[impactOf[p]].Changes()) changed.push_back(impactOf[p]);
  }
  const std::set<std::string_view> first(firstNames.begin(), firstNames.end());
  // Must be stable to keep the official order within each part: 4, 1, 7 with only 7 asked for
  // becomes 7, 4, 1.
  std::stable_partition(changed.begin(), changed.end(),
                        [&](size_t i) { return first.count(impact.names[i].name) > 0; });
  impact.changed = std::move(changed);

  for (size_t t = 0; t < before.tables.size(); ++t) {
    const std::vector<size_t> leadBefore = NamesUpTo(before, t, 1);
    const std::vector<size_t> leadAfter = NamesUpTo(after, t, 1);
    if (!SameNames(before, leadBefore, after, leadAfter)) {
      // leadAfter holds places in after.names, which are already indexes in impact.names; the
      // official places have to go through impactOf.
      LeadChange& change = impact.leadChanges.emplace_back(LeadChange{t, {}, leadAfter});
      for (const size_t p : leadBefore) change.official.push_back(impactOf[p]);
    }
    // Compares names in order, not their ranks: when B rises from rank 2 to share rank 1 behind A,
    // the lead changes but the top three does not.
    if (!SameNames(before, NamesUpTo(before, t, 3), after, NamesUpTo(after, t, 3)))
      impact.topThreeChanging.push_back(t);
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
      // A name that loses its last vote is erased rather than kept at 0; one not in the map is
      // passed over.
      if (found != result.votesByName.end() && --found->second == 0)
        result.votesByName.erase(found);
    }
  }
  // One valid vote goes per post, however many names it holds, so votes must list each post once.
  // The other counters stay as in the official count.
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
      // insert reports whether the name is new, so the set filters while the vector keeps the
      // order. The views are not copies and last only as long as the posts' text.
      if (seen.insert(name).second) names.push_back(name);
    }
  }
  return names;
}
