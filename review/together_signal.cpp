// Names that travel together: a pair or a triple of names named together in
// far more valid votes than the names' own shares of the day give, whatever
// else each ballot names, in whatever order, however far apart in time.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "platform/text_catalogue.h"
#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr uint32_t kMinVotes = 5;
// A set of more names than this adds its first pairs only: a ballot of every
// name would otherwise add thousands.
constexpr size_t kMostNamesPaired = 16;
// A third name joins a pair when it is on this share of the pair's votes.
constexpr double kThirdShare = 0.6;

uint64_t PairKey(uint32_t a, uint32_t b) {
  return static_cast<uint64_t>(a) << 32 | b;
}

std::string Decimal(double value) {
  if (value < 0.05) return "almost none";
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
  return text;
}

// What a day gives by chance, by the size of the ballots: those who vote for
// several names choose among the favourites more than those who vote for
// one, so each name's share of the names on ballots of each size (2, 3, 4, 5
// or more names; each name once a vote), and the sums over those ballots of
// s(s-1) and s(s-1)(s-2) for a ballot of s names. A pair's expected count is,
// summed over the sizes, its names' shares times the first sum; a triple's,
// their shares times the second.
constexpr size_t kSizes = 6;  // the index of a ballot's size, min(s, 5)
constexpr double kPriorSlots = 100;

struct Shares {
  std::vector<std::array<double, kSizes>> of;  // by place in ReviewDay::names
  std::array<double, kSizes> pairs{}, triples{};

  double OfPair(uint32_t a, uint32_t b) const {
    double sum = 0;
    for (size_t s = 2; s < kSizes; ++s) sum += of[a][s] * of[b][s] * pairs[s];
    return sum;
  }
  double OfTriple(uint32_t a, uint32_t b, uint32_t c) const {
    double sum = 0;
    for (size_t s = 3; s < kSizes; ++s) sum += of[a][s] * of[b][s] * of[c][s] * triples[s];
    return sum;
  }
};

Shares SharesOf(const ReviewDay& day) {
  Shares shares;
  shares.of.assign(day.names.size(), {});
  std::array<double, kSizes> slots{};
  for (const NameSet& set : day.sets) {
    const double s = set.nameCount;
    const size_t size = std::min<size_t>(set.nameCount, kSizes - 1);
    slots[size] += s * set.votes;
    shares.pairs[size] += s * (s - 1) * set.votes;
    shares.triples[size] += s * (s - 1) * (s - 2) * set.votes;
    for (const uint32_t name : NamesOf(day, set)) shares.of[name][size] += set.votes;
  }
  // A size of few ballots says little of its own: its shares lean on the
  // day's, by kPriorSlots slots (a ring can make up most ballots of a size
  // that few honest voters use).
  double allSlots = 0;
  for (const double n : slots) allSlots += n;
  for (auto& of : shares.of) {
    double all = 0;
    for (const double n : of) all += n;
    const double day = allSlots > 0 ? all / allSlots : 0;
    for (size_t s = 0; s < kSizes; ++s)
      of[s] = (of[s] + kPriorSlots * day) / (slots[s] + kPriorSlots);
  }
  return shares;
}

bool OneWork(const ReviewDay& day, std::span<const uint32_t> names) {
  const std::string_view work = WorkOf(day.names[names[0]].name);
  if (work.empty()) return false;
  return std::all_of(names.begin(), names.end(),
                     [&](uint32_t n) { return WorkOf(day.names[n].name) == work; });
}

// The votes (by index in day.votes, in time order) whose sets hold all of names.
std::vector<uint32_t> VotesNamingAll(const ReviewDay& day, std::span<const uint32_t> names) {
  std::vector<uint32_t> votes;
  for (const uint32_t v : day.names[names[0]].votes) {
    const NameSet& set = day.sets[day.setOf[day.votes[v].ballot]];
    const std::span<const uint32_t> of = NamesOf(day, set);
    const bool all = std::all_of(names.begin() + 1, names.end(), [&](uint32_t n) {
      return std::binary_search(of.begin(), of.end(), n);
    });
    if (all && (votes.empty() || votes.back() != v)) votes.push_back(v);
  }
  return votes;
}

// The name, other than the pair's, that most of the votes name, and on how many.
std::pair<uint32_t, size_t> CommonThird(const ReviewDay& day, const std::vector<uint32_t>& votes,
                                        uint32_t a, uint32_t b) {
  std::unordered_map<uint32_t, size_t> counts;
  for (const uint32_t v : votes) {
    const NameSet& set = day.sets[day.setOf[day.votes[v].ballot]];
    for (const uint32_t n : NamesOf(day, set)) {
      if (n != a && n != b) ++counts[n];
    }
  }
  std::pair<uint32_t, size_t> best{0, 0};
  for (const auto& [name, count] : counts) {
    if (count > best.second || (count == best.second && name < best.first)) best = {name, count};
  }
  return best;
}

// "A and B", "A, B and C".
EvidenceText NamesWords(const ReviewDay& day, std::span<const uint32_t> names) {
  std::vector<EvidenceText> first;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    first.push_back(Data(std::string(day.names[names[i]].name)));
  }
  return Words(TrLater("{1} and {2}"),
               {ListOf(std::move(first)), Data(std::string(day.names[names.back()].name))});
}

// How many votes name each pair of names, whatever else they name.
std::unordered_map<uint64_t, uint32_t> CountPairVotes(const ReviewDay& day) {
  std::unordered_map<uint64_t, uint32_t> pairVotes;
  for (const NameSet& set : day.sets) {
    const std::span<const uint32_t> names = NamesOf(day, set);
    const size_t n = std::min(names.size(), kMostNamesPaired);
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) pairVotes[PairKey(names[i], names[j])] += set.votes;
    }
  }
  return pairVotes;
}

// A pair or a triple of names found together far more often than chance gives.
struct Found {
  std::vector<uint32_t> names;  // places, ascending
  uint32_t votes;
  double expected, chance;
};

// The pairs whose votes chance would hardly give, corrected for every pair
// looked at, apart from names of one work.
std::vector<Found> UnlikelyPairs(const ReviewDay& day,
                                 const std::unordered_map<uint64_t, uint32_t>& pairVotes,
                                 const Shares& shares, double correction) {
  std::vector<Found> found;
  for (const auto& [key, votes] : pairVotes) {
    if (votes < kMinVotes) continue;
    const uint32_t a = static_cast<uint32_t>(key >> 32), b = static_cast<uint32_t>(key);
    const double expected = shares.OfPair(a, b);
    const double chance = Log10PoissonTail(static_cast<int>(votes), expected) + correction;
    if (StrengthOfChance(chance) <= 0) continue;
    const std::vector<uint32_t> pair{a, b};
    if (OneWork(day, pair)) continue;  // fans of one work vote its names together
    found.push_back({pair, votes, expected, chance});
  }
  return found;
}

// A pair that a third name goes with on most of its votes becomes that
// triple, when the triple is the less likely of the two by chance.
void GrowIntoTriples(const ReviewDay& day, const Shares& shares, double correction,
                     std::vector<Found>& found) {
  for (Found& f : found) {
    const std::vector<uint32_t> votes = VotesNamingAll(day, f.names);
    const auto [third, count] = CommonThird(day, votes, f.names[0], f.names[1]);
    if (count < kMinVotes || static_cast<double>(count) < kThirdShare * f.votes) continue;
    std::vector<uint32_t> triple{f.names[0], f.names[1], third};
    std::sort(triple.begin(), triple.end());
    if (OneWork(day, triple)) continue;
    const double expected = shares.OfTriple(triple[0], triple[1], triple[2]);
    const double chance = Log10PoissonTail(static_cast<int>(count), expected) + correction;
    if (chance > f.chance) continue;
    f = {std::move(triple), static_cast<uint32_t>(count), expected, chance};
  }
}

// Each set of names once, with its least likely finding, in the order of the names.
void KeepOncePerNames(std::vector<Found>& found) {
  std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
    return x.names != y.names ? x.names < y.names : x.chance < y.chance;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const Found& x, const Found& y) { return x.names == y.names; }),
              found.end());
}

SignalGroup TogetherGroup(const ReviewDay& day, const Found& f) {
  SignalGroup group;
  group.kind = SignalKind::kTogether;
  group.votes = VotesNamingAll(day, f.names);
  uint64_t hash = 0x510E527FADE682D1ull;
  std::vector<uint64_t> hashes;
  for (const uint32_t n : f.names) hashes.push_back(day.names[n].hash);
  std::sort(hashes.begin(), hashes.end());
  for (const uint64_t h : hashes) hash = (hash ^ h) * 0x9E3779B97F4A7C15ull, hash ^= hash >> 31;
  group.key = "together-" + Hex8(hash);
  group.strength = StrengthOfChance(f.chance);
  group.evidence = Words(
      f.names.size() == 2
          ? TrLater("{1} valid votes name {2} together (in any order, beside other names or "
                    "none), from {3} to {4}, where about {5} would come from how often each of "
                    "them is named on the day; by chance alone, over every pair of names looked "
                    "at, that is {6}.")
          : TrLater("{1} valid votes name {2} together (in any order, beside other names or "
                    "none), from {3} to {4}, where about {5} would come from how often each of "
                    "them is named on the day; by chance alone, over every triple of names "
                    "looked at, that is {6}."),
      {NumberData(group.votes.size()), NamesWords(day, f.names),
       ClockData(day.seconds[group.votes.front()]), ClockData(day.seconds[group.votes.back()]),
       Data(Decimal(f.expected)), Words(ChanceWords(f.chance))});
  return group;
}

}  // namespace

std::vector<SignalGroup> FindNamesTogether(const ReviewDay& day) {
  const std::unordered_map<uint64_t, uint32_t> pairVotes = CountPairVotes(day);
  if (pairVotes.empty()) return {};
  const Shares shares = SharesOf(day);
  // Every pair named together was looked at; a triple is one of the day's
  // names tried beside a pair.
  const double pairsTried = static_cast<double>(pairVotes.size());
  const double tripleCorrection =
      std::log10(pairsTried * std::max<double>(1, static_cast<double>(day.names.size())));
  std::vector<Found> found = UnlikelyPairs(day, pairVotes, shares, std::log10(pairsTried));
  GrowIntoTriples(day, shares, tripleCorrection, found);
  KeepOncePerNames(found);
  std::vector<SignalGroup> groups;
  for (const Found& f : found) groups.push_back(TogetherGroup(day, f));
  return groups;
}

}  // namespace review
