// The valid votes of one count as the review reads them: each vote with its
// time of day, its ballot and what its post shows of the poster, and the
// day's ballots and names with their votes. Every signal reads this one table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"

namespace review {

// Seconds in the voting window, 01:00:00 to 23:00:59.
inline constexpr double kWindowSeconds = 22 * 3600 + 60;

struct ReviewVote {
  uint32_t verdict = 0;  // index in the audit's Posts()
  uint32_t thread = 0;   // index in the cache's threads
  int32_t second = 0;    // of the day
  uint32_t ballot = 0;   // index in ReviewDay::ballots
  const PostRecord* post = nullptr;
  const PosterFeatures* poster = nullptr;  // nullptr when the post's record has none
  // The code's text between its brackets (all it holds after "[[" when its 20
  // bytes show no "]]"), copied here: the signals that read codes then read
  // one table instead of posts scattered in memory.
  char code[18] = {};
  uint8_t codeSize = 0;
  std::string_view CodeInside() const { return {code, codeSize}; }
};

// One ballot: the names of a vote, in their order.
struct Ballot {
  const std::vector<std::string>* names = nullptr;  // of the first vote that cast it
  uint64_t hash = 0;                                // the same in every run
  uint32_t votes = 0;
  std::vector<uint32_t> nameIndexes;  // its names' places in ReviewDay::names
};

// One name and the votes that name it, in time order.
struct NamedVotes {
  std::string_view name;
  uint64_t hash = 0;
  std::vector<uint32_t> votes;  // indexes in ReviewDay::votes
};

struct ReviewDay {
  const ThreadCache* cache = nullptr;
  std::vector<ReviewVote> votes;  // every valid vote, by time of day, then counting order
  std::vector<Ballot> ballots;
  std::vector<NamedVotes> names;
};

// The table of the valid votes that audit holds for cache.
ReviewDay ReadReviewDay(const ThreadCache& cache, const VoteAudit& audit);

// Groups the votes of day by a short text of each (at most 16 bytes; votes
// whose text is empty take no part): calls group(text, votes) for every text
// that at least minVotes votes share, in the order of the texts' bytes, with
// the votes in time order. One sort of fixed-size keys, with no allocation per
// text, since most texts of a day (board IDs, codes) are each one vote's.
template <typename TextOf, typename Group>
void ForEachSharedText(const ReviewDay& day, size_t minVotes, TextOf textOf, Group group);

// A 64-bit hash of bytes that is the same in every run, for names of clusters.
uint64_t StableHash(std::string_view bytes, uint64_t seed = 0);
// Eight lowercase hexadecimal digits of a hash.
std::string Hex8(uint64_t hash);
// A thread's key: the last part of its address (digits on the board), or its
// index when the address gives none.
std::string ThreadKeyOf(const ThreadCache& cache, uint32_t thread);
// "KEY-NUMBER": where a vote stands, for names of clusters.
std::string PlaceOf(const ReviewDay& day, const ReviewVote& vote);
// "HH:MM:SS" of a second of the day.
std::string ClockText(int32_t second);
// A span of seconds for people: "40 seconds", "8 minutes", "3 hours 5 minutes".
std::string DurationText(int32_t seconds);
// The ballot's names joined by ", " (Shift_JIS).
std::string BallotText(const Ballot& ballot);

template <typename TextOf, typename Group>
void ForEachSharedText(const ReviewDay& day, size_t minVotes, TextOf textOf, Group group) {
  struct Keyed {
    uint64_t high, low;  // the text's bytes, the first ones most significant
    uint32_t size;
    uint32_t vote;
    char text[16];
    std::string_view Text() const { return {text, size}; }
  };
  const auto wordOf = [](const char* bytes) {
    uint64_t word = 0;
    for (int i = 0; i < 8; ++i) word = word << 8 | static_cast<unsigned char>(bytes[i]);
    return word;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(day.votes.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const std::string_view text = textOf(day.votes[i]);
    if (text.empty()) continue;
    Keyed k{0, 0, static_cast<uint32_t>(std::min<size_t>(text.size(), 16)), i, {}};
    std::copy_n(text.data(), k.size, k.text);
    k.high = wordOf(k.text);
    k.low = wordOf(k.text + 8);
    keyed.push_back(k);
  }
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.high != b.high) return a.high < b.high;
    if (a.low != b.low) return a.low < b.low;
    if (a.size != b.size) return a.size < b.size;
    return a.vote < b.vote;
  });
  std::vector<uint32_t> votes;
  for (size_t first = 0; first < keyed.size();) {
    size_t end = first + 1;
    while (end < keyed.size() && keyed[end].high == keyed[first].high &&
           keyed[end].low == keyed[first].low && keyed[end].size == keyed[first].size) {
      ++end;
    }
    if (end - first >= minVotes) {
      votes.clear();
      for (size_t i = first; i < end; ++i) votes.push_back(keyed[i].vote);
      group(keyed[first].Text(), votes);
    }
    first = end;
  }
}

}  // namespace review
