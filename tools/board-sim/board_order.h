// What the board shows of the day at a moment: which posts are visible and in
// which order the index lists the threads. Page rendering and the ground truth
// share these rules, so the truth walks the index exactly as it is served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/board-sim/day_model.h"

namespace boardsim {

// A moment after every post of the day: the final state.
inline constexpr DayTime kWholeDay = INT64_MAX;

// Number of the thread's posts at or before visibleUntil (posts are in time
// order, so they are the first ones).
size_t VisiblePostCount(const SimThread& thread, DayTime visibleUntil);

// Indices into day.threads of the threads with at least one visible post,
// latest last visible post first; equal times keep creation order.
std::vector<size_t> IndexOrder(const SimDay& day, DayTime visibleUntil);

}  // namespace boardsim
