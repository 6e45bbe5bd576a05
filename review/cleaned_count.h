// The cleaned count: the official count with some valid votes taken out.
#pragma once

#include <cstdint>
#include <vector>

#include "counting/records.h"
#include "review/review_day.h"
#include "review/vote_review.h"

namespace review {

// The official count with the valid votes in removed (indexes in the audit's
// Posts() of valid votes of day) taken out: every other verdict stays as the official count decided
// it (so a removed vote's code stays used), and the names of the valid votes
// that stay are counted as the count counts them, each name of a vote once.
CleanedCount CleanCount(const ReviewDay& day, const TallyResult& official,
                        std::vector<uint32_t> removed);

}  // namespace review
