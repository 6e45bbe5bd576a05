#include "report/rank_tables.h"

#include <string_view>
#include <unordered_map>

#include "report/rank_order.h"

namespace {

constexpr const char* kRemainderTitle = "Names not in any of the above groups";

// The groups that hold each listed name, gathered once.
std::unordered_map<std::string_view, std::vector<bool>> GroupsOfNames(
    const CounterOptions& options) {
  std::unordered_map<std::string_view, std::vector<bool>> groupsOf;
  const size_t count = options.groups.size();
  for (size_t index = 0; index < count; ++index) {
    for (const std::string& name : options.groups[index].names) {
      std::vector<bool>& member = groupsOf[name];
      member.resize(count);
      member[index] = true;
    }
  }
  return groupsOf;
}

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
    keys.push_back(&name);
    votes.push_back(count);
  }
  const bool inUse = options.nameListLoaded && options.useNameList;
  const auto groupsOf =
      inUse ? GroupsOfNames(options) : std::unordered_map<std::string_view, std::vector<bool>>();
  std::vector<const std::vector<bool>*> membership;
  for (const size_t index : RankOrder(votes)) {
    const auto found = groupsOf.find(*keys[index]);
    const std::vector<bool>* groups = found == groupsOf.end() ? nullptr : &found->second;
    out.names.push_back({*keys[index], votes[index], !inUse || groups != nullptr});
    membership.push_back(groups);
  }
  const size_t groupCount = options.groups.size();
  for (size_t group = 0; group < groupCount; ++group) {
    RankedTable table{options.groups[group].title, false, {}};
    for (size_t n = 0; n < out.names.size(); ++n) {
      if (!inUse || (membership[n] && (*membership[n])[group])) table.rows.push_back({n, 0});
    }
    out.tables.push_back(std::move(table));
  }
  RankedTable rest{kRemainderTitle, true, {}};
  for (size_t n = 0; n < out.names.size(); ++n) {
    if (groupCount == 0 || !out.names[n].listed) rest.rows.push_back({n, 0});
  }
  out.tables.push_back(std::move(rest));
  for (RankedTable& table : out.tables) RankRows(table, out.names);
  return out;
}
