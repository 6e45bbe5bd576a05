// The counter's expected result for a generated day, derived from what the
// generator put into each post (its code key, its names, its time) and from
// the board's index order. Nothing here reads a rendered page.
//
// The rules: vote threads are read in index order up to and including the
// first whose last post lies before 01:00:00 of the contest date; the threads
// read whose last post is not that early are counted, earliest last post
// first, their posts in page order. A post is a repeated-code vote when its
// code was seen before in this count, else an invalid-time vote outside
// 01:00:00..23:00:59 of the contest date (seconds ignored), else a
// too-many-names vote when its names exceed the limit (per group of the day's
// list when the list applies; without it, in total), else valid.
#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "tools/board-sim/day_model.h"

namespace boardsim {

struct CountConfig {
  int maxNamesPerVote = 8;
  bool nameListApplies = true;
};

// The counter's default limit for a contest date: 1 when the month is above 7, else 8.
int DefaultMaxNamesPerVote(CivilDate date);

struct Truth {
  CivilDate date;
  CountConfig config;
  long totalVotes = 0;
  long invalidTimeVotes = 0;
  long repeatedCodeVotes = 0;
  long tooManyNamesVotes = 0;
  long validVotes = 0;
  std::map<std::string, long> votesByName;     // stored name (with "<<" ">>") to votes
  std::vector<std::vector<Verdict>> verdicts;  // per thread and post of the day
  std::vector<size_t> countedThreads;          // in the order they are counted
  // The day's patterns, each post named by its thread's key and its number on
  // the page (counted from 1).
  struct PatternPost {
    std::string thread;
    size_t post = 0;
  };
  struct Pattern {
    std::string kind;
    bool planted = true;
    std::vector<PatternPost> posts;
  };
  std::vector<Pattern> patterns;
};

Truth DeriveTruth(const SimDay& day, CountConfig config);

// Lowercase hexadecimal of the bytes.
std::string HexOf(std::string_view bytes);

// {"date":"YYYY/MM/DD","maxNamesPerVote":N,"nameListApplies":bool,"totalVotes":..,
//  "invalidTimeVotes":..,"repeatedCodeVotes":..,"tooManyNamesVotes":..,"validVotes":..,
//  "votesByName":{"<hex of the stored name>":votes,...}}
// and, on a day with patterns, "patterns":[{"kind":..,"planted":bool,
//  "posts":[{"thread":"KEY","post":N},...]},...].
nlohmann::ordered_json TruthToJson(const Truth& truth);

}  // namespace boardsim
