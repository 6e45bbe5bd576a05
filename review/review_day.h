// The valid votes of one count as the review reads them: each vote with its
// time of day, its ballot and what its post shows of the poster, and the
// day's ballots and names with their votes. Every signal reads this one table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/records.h"
#include "counting/vote_audit.h"
#include "counting/voting_window.h"

namespace review {

// Seconds in the voting window, 01:00:00 to 23:00:59.
inline constexpr double kWindowSeconds = kVotingWindowSeconds;

struct ReviewVote {
  uint32_t verdict = 0;  // index in the audit's Posts()
  uint32_t thread = 0;   // index in the cache's threads
  int32_t second = 0;    // of the day
  uint32_t ballot = 0;   // index in ReviewDay::ballots
  const PostRecord* post = nullptr;
  const PosterFeatures* poster = nullptr;  // nullptr when the post's record has none
  // The poster's words hash, copied here for the passes that read it vote
  // after vote; 0 when the record has no features.
  uint64_t wordsHash = 0;
  // The code's text between its brackets (all it holds after "[[" when its 20
  // bytes show no "]]"), copied here: the signals that read codes then read
  // one table instead of posts scattered in memory.
  char code[18] = {};
  uint8_t codeSize = 0;
  // The poster's features hold a trip: the few votes that do are found
  // without a read of every vote's features.
  bool hasTrip = false;
  std::string_view CodeInside() const { return {code, codeSize}; }
};
// A vote's entry fills one cache line: the passes over the votes read lines.
static_assert(sizeof(ReviewVote) <= 64);

// One ballot: the names of a vote, in their order.
struct Ballot {
  const NameList* names = nullptr;  // of the first vote that cast it
  uint64_t hash = 0;                // the same in every run
  uint32_t votes = 0;
  // Its names' places in ReviewDay::names: ballotNames[firstName ..) of nameCount.
  uint32_t firstName = 0;
  uint32_t nameCount = 0;
};

// One ballot as a set of names: each name once, order and repeats aside.
struct NameSet {
  uint64_t hash = 0;  // of its names' bytes, whatever their order; the same in every run
  uint32_t votes = 0;
  // Its names' places in ReviewDay::names, ascending: setNames[firstName ..) of nameCount.
  uint32_t firstName = 0;
  uint32_t nameCount = 0;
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
  std::vector<int32_t> seconds;   // each vote's second of the day, for the passes over times
  std::vector<Ballot> ballots;
  std::vector<uint32_t> ballotNames;  // the ballots' names' places, one ballot after another
  std::vector<NamedVotes> names;
  // The hash of the name field most valid votes carry: the board's default
  // name; any other is a name the poster chose.
  uint32_t defaultNameField = 0;
  // The votes of ballot b are byBallot[ballotStart[b] .. ballotStart[b + 1]), in time order.
  std::vector<uint32_t> ballotStart;
  std::vector<uint32_t> byBallot;
  // The ballots as sets: setOf[b] is ballot b's place in sets.
  std::vector<NameSet> sets;
  std::vector<uint32_t> setNames;
  std::vector<uint32_t> setOf;
  // The second of the day of every post without a code (chatter) in the
  // cache's threads, ascending: the board's traffic beside its votes.
  std::vector<int32_t> chatter;
};

// The places in ReviewDay::names of a set's names, ascending.
inline std::span<const uint32_t> NamesOf(const ReviewDay& day, const NameSet& set) {
  return {day.setNames.data() + set.firstName, set.nameCount};
}

// The number of values in sorted that lie in [from, to).
inline size_t CountWithin(const std::vector<int32_t>& sorted, int32_t from, int32_t to) {
  return static_cast<size_t>(std::lower_bound(sorted.begin(), sorted.end(), to) -
                             std::lower_bound(sorted.begin(), sorted.end(), from));
}

// The work of a name: its text after the full-width at sign, empty without one.
std::string_view WorkOf(std::string_view name);

// The places in ReviewDay::names of a ballot's names, in order.
inline std::span<const uint32_t> NamesOf(const ReviewDay& day, const Ballot& ballot) {
  return {day.ballotNames.data() + ballot.firstName, ballot.nameCount};
}

// The table of the valid votes that audit holds for cache.
ReviewDay ReadReviewDay(const ThreadCache& cache, const VoteAudit& audit);

// Groups the votes of day by a short text of each (at most 12 bytes; votes
// whose text is empty take no part): calls group(text, votes) for every text
// that at least minVotes votes share, in the order of the texts' bytes, with
// the votes in time order. Fixed-size keys in buckets by a hash, with no
// allocation per text, since most texts of a day (board IDs, codes) are each
// one vote's; only the shared texts are sorted.
template <typename TextOf, typename Group>
void ForEachSharedText(const ReviewDay& day, size_t minVotes, TextOf textOf, Group group);

// For ForEachSharedText: buckets for twice the texts, and one hash of two
// words (inline: it runs once per vote in every pass that groups votes).
size_t SharedTextTableSize(size_t texts);
inline uint64_t MixWords(uint64_t high, uint64_t low) {
  uint64_t x = (high ^ (low * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  x = (x ^ (x >> 29)) * 0xC4CEB9FE1A85EC53ull;
  return x ^ (x >> 32);
}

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
// The ballot's names joined by ", " (Shift_JIS).
std::string BallotText(const Ballot& ballot);

template <typename TextOf, typename Group>
void ForEachSharedText(const ReviewDay& day, size_t minVotes, TextOf textOf, Group group) {
  // The text's bytes in two words, the first ones most significant, its size
  // in the lowest byte: words compare as the texts do.
  struct Keyed {
    uint64_t high, low;
    uint32_t vote;
    uint32_t bucket;  // of the counts below
  };
  // The first bytes most significant: a load of the bytes, turned round.
  const auto wordOf8 = [](const char* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return __builtin_bswap64(word);
  };
  const auto wordOf4 = [](const char* bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    return uint64_t{__builtin_bswap32(word)};
  };
  std::vector<Keyed> keyed;
  keyed.reserve(day.votes.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const std::string_view text = textOf(day.votes[i]);
    if (text.empty()) continue;
    char bytes[12] = {};
    const size_t size = std::min<size_t>(text.size(), sizeof bytes);
    std::copy_n(text.data(), size, bytes);
    keyed.push_back({wordOf8(bytes), wordOf4(bytes + 8) << 8 | size, i, 0});
  }
  // Most texts are one vote's: the votes are counted by a hash of their text
  // in buckets first, and only those whose bucket holds minVotes or more are
  // put into their groups. Texts that share a bucket by chance merely pass
  // on, to be told apart by the text itself.
  std::vector<uint32_t> counts(SharedTextTableSize(keyed.size()));
  const size_t mask = counts.size() - 1;
  for (Keyed& k : keyed) {
    k.bucket = static_cast<uint32_t>(MixWords(k.high, k.low) & mask);
    ++counts[k.bucket];
  }
  std::erase_if(keyed, [&](const Keyed& k) { return counts[k.bucket] < minVotes; });
  // The kept votes by bucket, each bucket's in time order (one counting
  // pass), then each bucket's texts apart; the groups go out in the order of
  // their texts, so only they are sorted, never the votes. Each kept
  // bucket's count turns into where its votes start.
  uint32_t kept = 0;
  for (uint32_t& count : counts) {
    if (count < minVotes) continue;
    const uint32_t votes = count;
    count = kept;
    kept += votes;
  }
  std::vector<Keyed> byBucket(keyed.size());
  for (const Keyed& k : keyed) byBucket[counts[k.bucket]++] = k;
  const auto sameText = [](const Keyed& a, const Keyed& b) {
    return a.high == b.high && a.low == b.low;
  };
  struct Shared {
    uint64_t high, low;
    uint32_t first, end;  // in byBucket
  };
  std::vector<Shared> shared;
  for (size_t first = 0; first < byBucket.size();) {
    size_t end = first + 1;
    while (end < byBucket.size() && byBucket[end].bucket == byBucket[first].bucket) ++end;
    // Texts that share a bucket by chance are put apart, each in time order:
    // most such buckets hold two or three votes, sorted in place without the
    // buffer of a stable sort.
    if (!std::all_of(byBucket.begin() + first + 1, byBucket.begin() + end,
                     [&](const Keyed& k) { return sameText(k, byBucket[first]); })) {
      const auto before = [](const Keyed& a, const Keyed& b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
      };
      if (end - first <= 16) {
        for (size_t i = first + 1; i < end; ++i) {
          const Keyed k = byBucket[i];
          size_t j = i;
          for (; j > first && before(k, byBucket[j - 1]); --j) byBucket[j] = byBucket[j - 1];
          byBucket[j] = k;
        }
      } else {
        std::stable_sort(byBucket.begin() + first, byBucket.begin() + end, before);
      }
    }
    for (size_t at = first; at < end;) {
      size_t next = at + 1;
      while (next < end && sameText(byBucket[next], byBucket[at])) ++next;
      if (next - at >= minVotes) {
        shared.push_back({byBucket[at].high, byBucket[at].low, static_cast<uint32_t>(at),
                          static_cast<uint32_t>(next)});
      }
      at = next;
    }
    first = end;
  }
  std::sort(shared.begin(), shared.end(), [](const Shared& a, const Shared& b) {
    return a.high != b.high ? a.high < b.high : a.low < b.low;
  });
  std::vector<uint32_t> votes;
  for (const Shared& found : shared) {
    votes.clear();
    for (size_t i = found.first; i < found.end; ++i) votes.push_back(byBucket[i].vote);
    char text[12];
    for (int b = 0; b < 8; ++b) text[b] = static_cast<char>(found.high >> (56 - 8 * b));
    for (int b = 0; b < 4; ++b) text[8 + b] = static_cast<char>(found.low >> (32 - 8 * b));
    group(std::string_view(text, found.low & 0xFF), votes);
  }
}

}  // namespace review
