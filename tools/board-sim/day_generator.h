// Generates a contest day: its vote threads and other threads, every post, the
// day's name list, and the posts planted on purpose to exercise each counting
// rule (repeated codes, the voting window's edges, too many names, name
// spellings the counter must read in one way only).
//
// The day depends only on the options: the same options give the same day,
// byte for byte, with any standard library.
#pragma once

#include <cstdint>

#include "tools/board-sim/civil_time.h"
#include "tools/board-sim/day_model.h"

namespace boardsim {

struct GeneratorOptions {
  uint64_t seed = 1;
  CivilDate date;
  int voteThreads = 6;       // vote threads of the contest day
  int postsPerThread = 300;  // posts of each of them
  int names = 40;            // names on the day's list
  int groups = 4;            // groups of the list
  // Also plant the patterns that a review of the votes looks for, and their
  // honest lookalikes (SimDay::patterns lists them).
  bool patterns = false;
  // Also plant rings that hide from the patterns above (a ring spread over
  // the day, a ring with decoys dressed as a broadcast) and an honest
  // broadcast moment (SimDay::patterns lists them).
  bool rings = false;
};

inline constexpr int kMinVoteThreads = 1;
inline constexpr int kMaxVoteThreads = 50;
inline constexpr int kMinPostsPerThread = 20;
inline constexpr int kMaxPostsPerThread = 1000;
inline constexpr int kMinGroups = 2;
inline constexpr int kMaxGroups = 26;
inline constexpr int kMaxNames = 500;
// A list needs at least two names per group.
inline constexpr int kMinNamesPerGroup = 2;

// Throws std::invalid_argument, naming the option, when an option lies
// outside its limits above (or the date is no calendar date).
void ValidateGeneratorOptions(const GeneratorOptions& options);

// Builds the day; throws std::invalid_argument for options ValidateGeneratorOptions rejects.
SimDay GenerateDay(const GeneratorOptions& options);

}  // namespace boardsim
