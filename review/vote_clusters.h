// Votes joined by signals, as clusters: signal groups that share at least
// half of the smaller one's votes join into one cluster, whose strength is
// what its signals give together (1 - the product of 1 - each strength).
#pragma once

#include <set>
#include <string>
#include <vector>

#include "review/signals.h"

namespace review {

// The clusters of groups at watch and above, their votes as indexes in the
// audit's Posts(), sorted as VoteReview::clusters. A cluster's signals are
// ordered by kind (one identity, same ballot, clockwork, code shape, names together, burst:
// from what names it most lastingly to least) and then by strength, and its
// id is its first signal's key, so that a cluster keeps its name when a
// recount adds votes to it. A cluster is dismissed when any of its signals'
// keys is in dismissed.
std::vector<ReviewCluster> JoinClusters(const ReviewDay& day, std::vector<SignalGroup> groups,
                                        const std::set<std::string>& dismissed);

}  // namespace review
