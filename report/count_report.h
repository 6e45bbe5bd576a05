// One count with everything its explaining outputs read: the counted cache,
// the options the count ran with, its result and the verdict of every post.
// Holds references only; the caller keeps all four alive and unchanged while
// an output is written.
#pragma once

#include <string>

#include "counting/records.h"
#include "counting/vote_audit.h"

struct CountReport {
  const ThreadCache& cache;
  const CounterOptions& options;
  const TallyResult& result;
  const VoteAudit& audit;
  std::string boardAddress;  // where the threads were read, for people
};

// "YYYY/MM/DD HH:MM:SS".
std::string FormatTime(const SYSTEMTIME& t);
// Whether the day's list took part in the names rule of the count.
bool DayListApplied(const CounterOptions& options);
// The address of one post on the board: the thread's address and its number.
std::string PostAddress(const ThreadRecord& thread, const PostRecord& post);
