// What changed between two counts of one --watch run, said in one line for
// stderr: the new valid votes and the names whose rank moved (rank over all
// names, equal votes sharing a rank as in the ranklist).
//
// A CountChanges lives for the run and remembers the last count it was shown.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "counting/records.h"

class CountChanges {
 public:
  // The line for result (no line end), measured against the previous result
  // given to Summarise; the first call describes the count on its own.
  std::string Summarise(const TallyResult& result);

 private:
  bool first_ = true;
  int32_t validVotes_ = 0;
  std::map<std::string, int32_t> ranks_;  // name (Shift_JIS) to rank
};

// Ranks 1, 2, 2, 4 over every counted name, in the ranklist's order.
std::map<std::string, int32_t> RanksOf(const TallyResult& result);
