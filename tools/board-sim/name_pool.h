// The names of a generated day: the listed names in their groups, names that
// stand on no list, and the few names with a special spelling that the plants
// rely on.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tools/board-sim/day_model.h"
#include "tools/board-sim/sim_random.h"

namespace boardsim {

struct NamePool {
  std::vector<SimName> names;
  std::vector<SimGroup> groups;
  // Per group: the names whose stored form stands in that group and no other.
  std::vector<std::vector<size_t>> singleGroupMembers;
  std::vector<size_t> listed;    // names whose stored form stands in at least one group
  std::vector<size_t> unlisted;  // names on no list
  // Stands in groups dualGroups[0] and dualGroups[1] (the earlier one first).
  size_t dualName = 0;
  size_t dualGroups[2] = {0, 1};
  size_t nbspName = 0;        // voted as "A&nbsp;B", listed as "A B"
  size_t doubleNbspName = 0;  // voted as "A&nbsp;&nbsp;B", listed as "A  B"
  // Voted and listed as "A&nbsp;B": the stored vote name "<<A B...>>" matches no list entry.
  size_t mismatchName = 0;
  size_t mismatchGroup = 0;  // the group that lists it
};

// listedCount names in groupCount groups (listedCount >= 2 * groupCount).
NamePool MakeNamePool(SimRandom& rng, int listedCount, int groupCount);

}  // namespace boardsim
