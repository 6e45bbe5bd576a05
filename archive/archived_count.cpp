/*
 * Turns a tally and the options it ran with into the self-contained value that the archive stores.
 * Settings and counters are copied first; the names then come from the ranked tables, whose rows
 * are turned round into a list of ranks per name.
 */
#include "archive/archived_count.h"

#include <cstdio>

#include "report/count_report.h"
#include "report/rank_tables.h"

ArchivedCount ArchivedCountOf(const TallyResult& result, const CounterOptions& options,
                              const std::string& board) {
  ArchivedCount count;
  count.contestDate = ContestDateText(options);
  count.countedAt = FormatTime(result.tallyTime);
  count.final = IsCountedAfterWindow(count.contestDate, count.countedAt);
  count.maxNamesPerVote = options.maxNamesPerVote;
  count.useNameList = options.useNameList;
  count.nameListLoaded = options.nameListLoaded;
  count.nameListApplied = DayListApplies(options);
  count.board = board;
  count.totalVotes = result.totalVotes;
  count.invalidTimeVotes = result.invalidTimeVotes;
  count.repeatedCodeVotes = result.repeatedCodeVotes;
  count.tooManyNamesVotes = result.tooManyNamesVotes;
  count.validVotes = result.validVotes;
  count.groups.reserve(options.groups.size());
  for (const NameGroup& group : options.groups) count.groups.push_back({group.title, group.names});

  RankTables tables = BuildRankTables(result, options);
  count.names.reserve(tables.names.size());
  for (RankedName& name : tables.names) {
    // The rank list starts empty and is filled below. The order of tables.names must be kept,
    // because the rows refer to names by index.
    count.names.push_back({std::move(name.name), name.votes, name.listed, {}});
  }
  for (size_t t = 0; t < tables.tables.size(); ++t) {
    for (const RankedRow& row : tables.tables[t].rows) {
      // Walking the tables in order leaves a name's ranks sorted by table.
      count.names[row.name].ranks.push_back({static_cast<int32_t>(t), row.rank});
    }
  }
  return count;
}

bool IsCountedAfterWindow(const std::string& contestDate, const std::string& countedAt) {
  // Both texts are fixed-width, so their order is the order of the times.
  return countedAt >= contestDate + " 23:01:00";
}

std::string ContestDateText(const CounterOptions& options) {
  char date[40];
  std::snprintf(date, sizeof date, "%04d/%02d/%02d", options.year, options.month, options.day);
  return date;
}
