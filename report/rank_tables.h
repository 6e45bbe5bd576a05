// The ranked tables of a count, as the HTML ranklist lays them out: one per
// group of the day's name list, in group order, then "Names not in any of the
// above groups". For scripts and the audit page, which must rank exactly as
// the ranklist does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "counting/records.h"

struct RankedRow {
  size_t name = 0;   // index in RankTables::names
  int32_t rank = 0;  // 1, 2, 2, 4: equal votes share a rank
};

struct RankedTable {
  std::string title;  // the group's title as stored, or the remainder's heading
  bool remainder = false;
  std::vector<RankedRow> rows;  // in ranklist order
};

struct RankedName {
  std::string name;  // with its markers, Shift_JIS bytes
  int32_t votes = 0;
  bool listed = true;  // false where the ranklist colours the row light red
};

struct RankTables {
  std::vector<RankedName> names;  // every counted name, in ranking order
  std::vector<RankedTable> tables;
};

// The tables of result grouped by options' name list, as TallyResult::WriteHtml
// writes them.
RankTables BuildRankTables(const TallyResult& result, const CounterOptions& options);
