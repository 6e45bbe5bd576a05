// Reading back what a count produced (a ranklist file) and what the board
// simulator says it should be (its truth file), and comparing the two. Used by
// `make demo` and the end-to-end tests; it shares no code with the counter.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct VoteCounts {
  int64_t totalVotes = 0;
  int64_t invalidTimeVotes = 0;
  int64_t repeatedCodeVotes = 0;
  int64_t tooManyNamesVotes = 0;
  int64_t validVotes = 0;
  std::map<std::string, int64_t> votesByName;  // names with their "<<" ">>" markers, raw bytes
};

// Reads the five counters and every ranked row of a ranklist file. A name that
// stands in several tables must show the same votes in each. False with a
// message when the file cannot be read or holds no counters block.
bool ReadRanklist(const std::string& path, VoteCounts* counts, std::string* error);

// Reads a truth file of velmora-board-sim (names keyed by the hex of their
// bytes). False with a message when it cannot be read.
bool ReadTruth(const std::string& path, VoteCounts* counts, std::string* error);

// A side-by-side table of the five counters and the names that differ; *equal
// tells whether counters and every name's votes agree.
std::string CompareCounts(const VoteCounts& counted, const VoteCounts& truth, bool* equal);
