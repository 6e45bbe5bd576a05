// Ballot patterns: many copies of one rare ballot and body, and one ballot
// at clockwork intervals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "counting/text_hash.h"
#include "platform/text_catalogue.h"
#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

// With fewer than this many equal copies on one ballot no run is formed, and ballots with fewer
// votes are skipped outright.
constexpr size_t kMinCopies = 5;
// A ballot is rare when it has at most this many votes, or this share of all.
constexpr uint32_t kRareBallotVotes = 20;
constexpr double kRareBallotShare = 0.02;
// Counted in votes, so the shortest run that is reported has five gaps between its six votes.
constexpr size_t kMinClockwork = 6;
constexpr int32_t kShortestStep = 30;

// One decimal below 10 and none from there on: 3.14 gives "3.1", 12.6 gives "13".
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
  return text;
}

// "about 2.5", or "almost none" for what would print as 0.0.
EvidenceText AboutWords(double expected) {
  return expected < 0.05 ? Words(TrLater("almost none"))
                         : Words(TrLater("about {1}"), {Data(Decimal(expected))});
}

}  // namespace

namespace {

// One valid vote's words, for grouping a set's votes by them.
struct Copy {
  uint64_t words;
  uint32_t vote;
};

// A table of words hashes at most half full, reused from set to set: how
// many copies carry each, and for the shared ones their run.
struct WordTable {
  std::vector<uint64_t> words;
  std::vector<uint32_t> counts;  // 0 marks a free slot
  std::vector<uint32_t> runOf;
  std::vector<std::pair<uint64_t, uint32_t>> shared;  // words, slot
  std::vector<uint32_t> runStart;
  std::vector<uint32_t> votes;
};

// Calls run(votes) for each words hash that at least kMinCopies of copies
// carry, in ascending order of the hashes, with their votes in the order of
// copies. Most words are one vote's: they are counted, never sorted.
template <typename Run>
void ForEachSharedWords(std::span<const Copy> copies, WordTable& table, Run run) {
  const size_t size = tally::TableSizeFor(copies.size());
  table.words.resize(size);
  table.counts.assign(size, 0);
  table.runOf.resize(size);
  const size_t mask = size - 1;
  const auto slotOf = [&](uint64_t words) {
    size_t at = MixWords(words, 0) & mask;
    while (table.counts[at] != 0 && table.words[at] != words) at = (at + 1) & mask;
    table.words[at] = words;
    return at;
  };
  for (const Copy& copy : copies) ++table.counts[slotOf(copy.words)];
  table.shared.clear();
  for (uint32_t at = 0; at < size; ++at) {
    if (table.counts[at] >= kMinCopies) table.shared.emplace_back(table.words[at], at);
  }
  if (table.shared.empty()) return;
  std::sort(table.shared.begin(), table.shared.end());
  table.runStart.assign(table.shared.size() + 1, 0);
  for (uint32_t r = 0; r < table.shared.size(); ++r) {
    table.runOf[table.shared[r].second] = r;
    table.runStart[r + 1] = table.runStart[r] + table.counts[table.shared[r].second];
  }
  table.votes.resize(table.runStart.back());
  std::vector<uint32_t> next(table.runStart.begin(), table.runStart.end() - 1);
  for (const Copy& copy : copies) {
    const size_t at = slotOf(copy.words);
    if (table.counts[at] >= kMinCopies) table.votes[next[table.runOf[at]]++] = copy.vote;
  }
  for (uint32_t r = 0; r < table.shared.size(); ++r) {
    run(std::span<const uint32_t>(table.votes.data() + table.runStart[r],
                                  table.runStart[r + 1] - table.runStart[r]));
  }
}

// The votes of one rare set of names that carry the same words.
struct SameBallotRun {
  uint32_t set;
  std::vector<uint32_t> votes;  // in time order
};

// A set of names is looked at when it has from kMinCopies to rare votes.
bool IsRareSet(const NameSet& set, double rare) {
  return set.votes >= kMinCopies && set.votes <= rare && set.nameCount != 0;
}

// The runs of each rare set of names, by their words: one pass over the votes
// in time order puts each one's words in its set's segment, so that every
// segment holds its votes in order.
std::vector<SameBallotRun> SameWordsRunsOfRareSets(const ReviewDay& day, double rare) {
  std::vector<uint32_t> setStart(day.sets.size() + 1, 0);
  for (uint32_t set = 0; set < day.sets.size(); ++set) {
    setStart[set + 1] = setStart[set] + (IsRareSet(day.sets[set], rare) ? day.sets[set].votes : 0);
  }
  // Each ballot's rare set, looked up once per ballot rather than per vote.
  constexpr uint32_t kNotRare = UINT32_MAX;
  std::vector<uint32_t> rareSetOf(day.ballots.size(), kNotRare);
  for (uint32_t b = 0; b < day.ballots.size(); ++b) {
    if (IsRareSet(day.sets[day.setOf[b]], rare)) rareSetOf[b] = day.setOf[b];
  }
  std::vector<Copy> copies(setStart.back());
  std::vector<uint32_t> setEnd(setStart.begin(), setStart.end() - 1);
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const ReviewVote& vote = day.votes[i];
    const uint32_t set = rareSetOf[vote.ballot];
    if (set != kNotRare && vote.poster) copies[setEnd[set]++] = {vote.wordsHash, i};
  }
  std::vector<SameBallotRun> runs;
  WordTable table;
  for (uint32_t set = 0; set < day.sets.size(); ++set) {
    if (setEnd[set] == setStart[set]) continue;
    ForEachSharedWords(
        std::span<const Copy>(copies.data() + setStart[set], setEnd[set] - setStart[set]), table,
        [&](std::span<const uint32_t> votes) {
          runs.push_back({set, std::vector<uint32_t>(votes.begin(), votes.end())});
        });
  }
  return runs;
}

// How many votes of the day carry each run's own words, sorted by the words:
// counted in one pass over the votes for the few runs there are, each vote
// looked up in a table of the runs' words at most half full.
std::vector<std::pair<uint64_t, uint32_t>> CountRunWords(const ReviewDay& day,
                                                         const std::vector<SameBallotRun>& runs) {
  std::vector<std::pair<uint64_t, uint32_t>> wordCounts;
  for (const SameBallotRun& run : runs) {
    wordCounts.emplace_back(day.votes[run.votes.front()].wordsHash, 0);
  }
  std::sort(wordCounts.begin(), wordCounts.end());
  wordCounts.erase(std::unique(wordCounts.begin(), wordCounts.end()), wordCounts.end());
  if (wordCounts.empty()) return wordCounts;
  constexpr uint32_t kFree = UINT32_MAX;
  std::vector<uint32_t> slots(tally::TableSizeFor(wordCounts.size()),
                              kFree);  // places in wordCounts
  const size_t mask = slots.size() - 1;
  const auto firstSlot = [&](uint64_t words) { return MixWords(words, 0) & mask; };
  for (uint32_t w = 0; w < wordCounts.size(); ++w) {
    size_t at = firstSlot(wordCounts[w].first);
    while (slots[at] != kFree) at = (at + 1) & mask;
    slots[at] = w;
  }
  for (const ReviewVote& vote : day.votes) {
    if (!vote.poster) continue;
    for (size_t at = firstSlot(vote.wordsHash); slots[at] != kFree; at = (at + 1) & mask) {
      if (wordCounts[slots[at]].first == vote.wordsHash) {
        ++wordCounts[slots[at]].second;
        break;
      }
    }
  }
  return wordCounts;
}

// What the organisers read of one run: how many votes, which names, when,
// and how unlikely that is.
EvidenceText SameBallotEvidence(const ReviewDay& day, const NameSet& set,
                                const std::vector<uint32_t>& votes, double expected,
                                double chance) {
  std::vector<EvidenceText> names;
  for (const uint32_t n : NamesOf(day, set)) names.push_back(Data(std::string(day.names[n].name)));
  return Words(
      set.nameCount == 1
          ? TrLater("{1} valid votes carry the same name ({2}), and the same words, from {3} to "
                    "{4}, where {5} would come from how often these names and these words occur "
                    "on the day; by chance alone that is {6}.")
          : TrLater("{1} valid votes carry the same names, in any order ({2}), and the same "
                    "words, from {3} to {4}, where {5} would come from how often these names "
                    "and these words occur on the day; by chance alone that is {6}."),
      {NumberData(votes.size()), ListOf(std::move(names)), ClockData(day.seconds[votes.front()]),
       ClockData(day.seconds[votes.back()]), AboutWords(expected), Words(ChanceWords(chance))});
}

}  // namespace

std::vector<SignalGroup> FindSameBallots(const ReviewDay& day) {
  const double total = static_cast<double>(day.votes.size());
  const double rare = std::max<double>(kRareBallotVotes, kRareBallotShare * total);
  std::vector<SameBallotRun> runs = SameWordsRunsOfRareSets(day, rare);
  const std::vector<std::pair<uint64_t, uint32_t>> wordCounts = CountRunWords(day, runs);
  const auto votesOfWords = [&](uint64_t w) {
    return static_cast<double>(
        std::lower_bound(wordCounts.begin(), wordCounts.end(), std::pair<uint64_t, uint32_t>{w, 0})
            ->second);
  };
  const double correction = std::log10(std::max<double>(static_cast<double>(runs.size()), 1));
  std::vector<SignalGroup> groups;
  for (SameBallotRun& run : runs) {
    const NameSet& set = day.sets[run.set];
    std::vector<uint32_t>& votes = run.votes;
    const PosterFeatures& poster = *day.votes[votes.front()].poster;
    const double expected = set.votes * (votesOfWords(poster.wordsHash) / total);
    const double chance = Log10PoissonTail(static_cast<int>(votes.size()), expected) + correction;
    const double strength = StrengthOfChance(chance);
    if (strength <= 0) continue;
    SignalGroup group;
    group.kind = SignalKind::kSameBallot;
    group.key = "ballot-" + Hex8(set.hash ^ poster.wordsHash);
    group.strength = strength;
    group.evidence = SameBallotEvidence(day, set, votes, expected, chance);
    group.votes = std::move(votes);
    groups.push_back(std::move(group));
  }
  return groups;
}

namespace {

// One stretch of a ballot's votes at steady intervals: votes[first .. last]
// of the ballot, their usual gap, and the log10 chance of such a run.
struct ClockRun {
  size_t first = 0, last = 0;
  int32_t step = 0;
  double chance = 0;
};

// The log10 of the ballots that could show a clockwork run: the chance of
// each run is corrected for them all.
double ClockworkCorrection(const ReviewDay& day) {
  size_t tried = 0;
  for (const Ballot& ballot : day.ballots) tried += ballot.votes >= kMinClockwork;
  return std::log10(std::max<double>(static_cast<double>(tried), 1));
}

// The run that starts at votes[first] (one ballot's votes, in time order)
// when it is long and unlikely enough to be a signal; rate is the ballot's
// votes per second over the day.
std::optional<ClockRun> ClockRunFrom(const ReviewDay& day, std::span<const uint32_t> votes,
                                     size_t first, double rate, double correction) {
  const size_t n = votes.size();
  const auto at = [&](size_t i) { return day.seconds[votes[i]]; };
  const int32_t step = at(first + 1) - at(first);
  if (step < kShortestStep) return std::nullopt;
  const int32_t tolerance = std::max<int32_t>(2, step / 20);
  size_t last = first + 1;
  while (last + 1 < n && std::abs(at(last + 1) - at(last) - step) <= tolerance) ++last;
  const size_t run = last - first + 1;
  if (run < kMinClockwork) return std::nullopt;
  const double hit = std::min(1.0, 2 * tolerance * rate);
  const double chance = std::log10(static_cast<double>(n)) +
                        static_cast<double>(run - 2) * std::log10(hit) + correction;
  if (StrengthOfChance(chance) <= 0) return std::nullopt;
  return ClockRun{first, last, step, chance};
}

// The signal of one run of ballot b (votes: the ballot's votes in time
// order), its evidence giving the run's own spread of gaps.
SignalGroup ClockworkGroup(const ReviewDay& day, uint32_t b, std::span<const uint32_t> votes,
                           const ClockRun& run) {
  const auto at = [&](size_t i) { return day.seconds[votes[i]]; };
  SignalGroup group;
  group.kind = SignalKind::kClockwork;
  group.votes.assign(votes.begin() + static_cast<ptrdiff_t>(run.first),
                     votes.begin() + static_cast<ptrdiff_t>(run.last + 1));
  group.key =
      "clock-" + Hex8(day.ballots[b].hash) + "-" + PlaceOf(day, day.votes[group.votes.front()]);
  group.strength = StrengthOfChance(run.chance);
  int32_t shortest = run.step, longest = run.step;
  for (size_t i = run.first; i < run.last; ++i) {
    shortest = std::min(shortest, at(i + 1) - at(i));
    longest = std::max(longest, at(i + 1) - at(i));
  }
  group.evidence =
      Words(TrLater("{1} valid votes for {2} came one every {3} (each gap between {4} and {5} "
                    "seconds), from {6} to {7}; at this ballot's own rate over the day, by chance "
                    "alone that is {8}."),
            {NumberData(run.last - run.first + 1), BallotWords(day.ballots[b]),
             DurationWords(run.step), NumberData(shortest), NumberData(longest),
             ClockData(at(run.first)), ClockData(at(run.last)), Words(ChanceWords(run.chance))});
  return group;
}

}  // namespace

std::vector<SignalGroup> FindClockwork(const ReviewDay& day) {
  const double correction = ClockworkCorrection(day);
  std::vector<SignalGroup> groups;
  for (uint32_t b = 0; b < day.ballots.size(); ++b) {
    const size_t n = day.ballots[b].votes;
    if (n < kMinClockwork) continue;
    const std::span<const uint32_t> votes(day.byBallot.data() + day.ballotStart[b], n);
    const double rate = static_cast<double>(n) / kWindowSeconds;
    for (size_t first = 0; first + kMinClockwork <= n;) {
      const std::optional<ClockRun> run = ClockRunFrom(day, votes, first, rate, correction);
      if (!run) {
        ++first;
        continue;
      }
      groups.push_back(ClockworkGroup(day, b, votes, *run));
      first = run->last;
    }
  }
  return groups;
}

}  // namespace review
