// The order of a ranklist: entries by votes, highest first, with equal votes in
// the order that this exchange procedure leaves them in:
//
//   for each position i from the first to the last,
//     for each later position j in increasing order,
//       exchange the entries at i and j when votes[i] < votes[j].
//
// Equal votes are never exchanged with each other, yet they do not keep their
// input order: from votes 2, 1, 1, 3 the procedure gives the entries 3, 0, 2, 1.
// RankOrder yields exactly the procedure's order in O(n log n) time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The input indexes of votes in the order the exchange procedure leaves them.
// votes is read only; the result is a permutation of 0 .. votes.size() - 1.
std::vector<std::size_t> RankOrder(const std::vector<int32_t>& votes);
