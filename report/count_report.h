// One count with everything its explaining outputs read: the counted cache,
// the options the count ran with, its result, the verdict of every post and
// the review of its valid votes. Holds references only; the caller keeps all
// of them alive and unchanged while an output is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "review/vote_review.h"

struct CountReport {
  const ThreadCache& cache;
  const CounterOptions& options;
  const TallyResult& result;
  const VoteAudit& audit;
  std::string boardAddress;            // where the threads were read, for people
  const VoteReview* review = nullptr;  // none: the outputs say nothing of patterns
};

// "YYYY/MM/DD HH:MM:SS" (fields beyond their width are cut to it).
std::string FormatTime(const SYSTEMTIME& t);
void AppendTime(std::string& out, const SYSTEMTIME& t);
// "HH:MM:SS" of t.
void AppendClock(std::string& out, const SYSTEMTIME& t);
// The second of the day that t names (hour, minute and second as written).
int32_t SecondOfDay(const SYSTEMTIME& t);
// The address of post number on the board, as the board serves one post:
// its thread's address with a "/" after it and the number (the thread's
// address alone when the number is 0).
std::string PostAddress(std::string_view threadUrl, int32_t number);
// The posts of a count lie scattered in memory. Walks over the verdicts call
// PrefetchPostFar for the post kPrefetchFar ahead (its code's bytes and its
// list of names) and PrefetchPostNear for the one kPrefetchNear ahead (its
// names' bytes), so that the reads overlap instead of following each other.
inline constexpr size_t kPrefetchFar = 16;
inline constexpr size_t kPrefetchNear = 8;
inline void PrefetchPostFar(const PostRecord& post) {
  __builtin_prefetch(post.code.data());
  __builtin_prefetch(post.names.data());
}
inline void PrefetchPostNear(const PostRecord& post) {
  for (const std::string_view name : post.names) __builtin_prefetch(name.data());
}
