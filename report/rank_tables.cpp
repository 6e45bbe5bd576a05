/*
 * Ranks the counted names once and hands out indexes into that ranking, so every table keeps the
 * same order. The listings found for each name decide both its listed flag and, turned round by
 * RowsByGroup, the rows of each group. Ranks are filled in last, from the rows each table ended up
 * with.
 */
#include "report/rank_tables.h"

#include <span>
#include <string_view>
#include <vector>

#include "counting/rank_order.h"
#include "report/group_listings.h"

namespace {

constexpr const char* kRemainderTitle = "Names not in any of the above groups";

// Ranks count within the table, not over the whole ranking. Only neighbours are compared, so the
// rows must already run from most votes to fewest.
void RankRows(RankedTable& table, const std::vector<RankedName>& names) {
  int32_t rank = 1;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    if (r > 0 && names[table.rows[r].name].votes < names[table.rows[r - 1].name].votes) {
      rank = static_cast<int32_t>(r + 1);
    }
    table.rows[r].rank = rank;
  }
}

}  // namespace

RankTables BuildRankTables(const TallyResult& result, const CounterOptions& options) {
  RankTables out;
  std::vector<int32_t> votes;
  std::vector<const std::string*> keys;
  for (const auto& [name, count] : result.votesByName) {
    // Points at the map's own key, so a name is copied only once its place in the ranking is
    // known.
    keys.push_back(&name);
    votes.push_back(count);
  }
  const bool inUse = options.nameListLoaded && options.useNameList;
  static const std::vector<NameGroup> kNoGroups;
  const GroupListings listings(inUse ? options.groups : kNoGroups);
  std::vector<std::span<const GroupListings::Listing>> groupsOfRow;
  for (const size_t index : RankOrder(votes)) {
    groupsOfRow.push_back(listings.Of(*keys[index]));
    out.names.push_back({*keys[index], votes[index], !inUse || !groupsOfRow.back().empty()});
  }
  const size_t groupCount = options.groups.size();
  const RowsByGroup rowsByGroup(groupsOfRow, inUse ? groupCount : 0);
  out.tables.reserve(groupCount + 1);
  for (size_t group = 0; group < groupCount; ++group) {
    RankedTable& table =
        out.tables.emplace_back(RankedTable{options.groups[group].title, false, {}});
    if (inUse) {
      for (const size_t n : rowsByGroup.Of(group)) table.rows.push_back({n, 0});
    } else {
      // While the list is not in use every group holds every name.
      for (size_t n = 0; n < out.names.size(); ++n) table.rows.push_back({n, 0});
    }
  }
  RankedTable rest{kRemainderTitle, true, {}};
  for (size_t n = 0; n < out.names.size(); ++n) {
    // While the list is not in use every name has listed set, so this table then fills only when
    // there are no groups.
    if (groupCount == 0 || !out.names[n].listed) rest.rows.push_back({n, 0});
  }
  out.tables.push_back(std::move(rest));
  for (RankedTable& table : out.tables) RankRows(table, out.names);
  return out;
}
