// A burst: one name's valid votes crowded into minutes, far above what the
// name's own rate over the rest of the day gives there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr int32_t kWindows[] = {300, 900, 3600};
constexpr size_t kMinVotes = 5;
// A name counts as rising with a broadcast moment when its own count in the
// window is this unlikely.
constexpr double kRisingChance = -3;
constexpr double kOtherNamesForABroadcast = 3;
// In standard deviations: a lead of one ballot or one body that counts as
// usual, and how much more makes the window's votes no longer varied.
constexpr double kUsualLead = 2;
constexpr double kFarLead = 3;

struct Window {
  double log10Chance = 0;
  size_t first = 0, end = 0;  // in the name's votes
  int32_t seconds = 0;
  double mean = 0;
};

// 1 when the most common key among the window's votes leads there no more
// than the rest of the name's votes make likely, 0 when it leads by far: how
// many standard deviations the window's count of that key stands above what
// its share outside the window gives.
template <typename KeyOf>
double AsVariedAsUsual(const ReviewDay& day, const std::vector<uint32_t>& votes, size_t first,
                       size_t end, KeyOf keyOf) {
  std::map<uint64_t, size_t> inside, outside;
  for (size_t i = 0; i < votes.size(); ++i) {
    ++(i >= first && i < end ? inside : outside)[keyOf(day.votes[votes[i]])];
  }
  const auto top = std::max_element(inside.begin(), inside.end(), [](const auto& a, const auto& b) {
    return a.second < b.second;
  });
  const double k = static_cast<double>(end - first);
  const double rest = static_cast<double>(votes.size()) - k;
  const double share = (static_cast<double>(outside[top->first]) + 1) / (rest + 2);
  const double lead =
      (static_cast<double>(top->second) - k * share) / std::sqrt(k * share * (1 - share));
  return std::clamp(1 - (lead - kUsualLead) / kFarLead, 0.0, 1.0);
}

// The name's most unlikely window of each size.
Window MostUnlikely(const ReviewDay& day, const NamedVotes& name) {
  std::vector<int32_t> times;
  times.reserve(name.votes.size());
  for (const uint32_t v : name.votes) times.push_back(day.seconds[v]);
  const double total = static_cast<double>(times.size());
  Window best;
  const auto meanOf = [&](double k, int32_t seconds) {
    return (total - k + 1) / (kWindowSeconds - seconds) * seconds;
  };
  for (const int32_t seconds : kWindows) {
    // The fewest votes a window must hold before its chance is worth working
    // out (3 standard deviations and 3 votes above what the rest gives): the
    // more the window holds, the less the rest gives, so one count bounds them all.
    size_t fewest = kMinVotes;
    while (fewest <= times.size()) {
      const double mean = meanOf(static_cast<double>(fewest), seconds);
      if (static_cast<double>(fewest) >= mean + 3 * std::sqrt(mean) + 3) break;
      ++fewest;
    }
    size_t end = 0;
    for (size_t first = 0; first < times.size(); ++first) {
      const int32_t close = times[first] + seconds;
      end = std::max(end, first);
      while (end < times.size() && times[end] < close) ++end;
      if (end - first < fewest) continue;
      const double k = static_cast<double>(end - first);
      const double mean = meanOf(k, seconds);
      const double chance = Log10PoissonTail(static_cast<int>(k), mean);
      if (chance < best.log10Chance) best = {chance, first, end, seconds, mean};
    }
  }
  return best;
}

// How many other names rise inside [from, from + seconds) as well.
int OtherNamesRising(const ReviewDay& day, const std::vector<NamedVotes>& names,
                     const NamedVotes& burst, int32_t from, int32_t seconds) {
  int rising = 0;
  for (const NamedVotes& other : names) {
    if (&other == &burst || other.votes.size() < 3) continue;
    const auto secondOf = [&](uint32_t v) { return day.seconds[v]; };
    const auto lower = std::lower_bound(other.votes.begin(), other.votes.end(), from,
                                        [&](uint32_t v, int32_t t) { return secondOf(v) < t; });
    const auto upper = std::lower_bound(lower, other.votes.end(), from + seconds,
                                        [&](uint32_t v, int32_t t) { return secondOf(v) < t; });
    const double k = static_cast<double>(upper - lower);
    if (k < 3) continue;
    const double mean =
        (static_cast<double>(other.votes.size()) - k + 1) / (kWindowSeconds - seconds) * seconds;
    if (Log10PoissonTail(static_cast<int>(k), mean) < kRisingChance) ++rising;
  }
  return rising;
}

// 1 when the window's ballots and words are as varied as the name's over
// the rest of the day, 0 when one ballot or one body leads there by far.
double VarietyAsUsual(const ReviewDay& day, const NamedVotes& name, const Window& w) {
  const auto ballotOf = [](const ReviewVote& v) { return static_cast<uint64_t>(v.ballot); };
  const auto wordsOf = [](const ReviewVote& v) { return v.wordsHash; };
  return std::min(AsVariedAsUsual(day, name.votes, w.first, w.end, ballotOf),
                  AsVariedAsUsual(day, name.votes, w.first, w.end, wordsOf));
}

std::string MeanText(double mean) {
  char text[32];
  std::snprintf(text, sizeof text, mean < 10 ? "%.1f" : "%.0f", mean);
  return text;
}

}  // namespace

std::vector<SignalGroup> FindBursts(const ReviewDay& day, const std::vector<bool>& explained) {
  std::vector<NamedVotes> names;
  names.reserve(day.names.size());
  for (const NamedVotes& all : day.names) {
    NamedVotes name{all.name, all.hash, {}};
    for (const uint32_t v : all.votes) {
      if (!explained[v]) name.votes.push_back(v);
    }
    names.push_back(std::move(name));
  }
  double windowsTried = 0;
  for (const NamedVotes& name : names) {
    if (name.votes.size() < kMinVotes) continue;
    for (const int32_t seconds : kWindows) windowsTried += kWindowSeconds / seconds;
  }
  const double correction = std::log10(std::max(windowsTried, 1.0));
  std::vector<SignalGroup> groups;
  for (const NamedVotes& name : names) {
    if (name.votes.size() < kMinVotes) continue;
    const Window w = MostUnlikely(day, name);
    const double chance = w.log10Chance + correction;
    const double raw = StrengthOfChance(chance);
    if (raw <= 0) continue;
    const int32_t from = day.votes[name.votes[w.first]].second;
    const int32_t to = day.votes[name.votes[w.end - 1]].second;
    const int rising = OtherNamesRising(day, names, name, from, w.seconds);
    const double counter =
        std::min(1.0, rising / kOtherNamesForABroadcast) * VarietyAsUsual(day, name, w);

    SignalGroup group;
    group.kind = SignalKind::kBurst;
    group.votes.assign(name.votes.begin() + static_cast<ptrdiff_t>(w.first),
                       name.votes.begin() + static_cast<ptrdiff_t>(w.end));
    group.key = "burst-" + Hex8(name.hash) + "-" + PlaceOf(day, day.votes[group.votes.front()]);
    group.strength = std::max(0.0, raw - counter);
    group.evidence = std::string(name.name) + " got " + std::to_string(w.end - w.first) +
                     " valid votes from " + ClockText(from) + " to " + ClockText(to) +
                     ", where its own rate over the rest of the day gives about " +
                     MeanText(w.mean) + " in " + DurationText(w.seconds) +
                     "; by chance alone, over every name and window looked at, that is " +
                     ChanceWords(chance) + ".";
    if (counter >= 0.05) {
      group.evidence += std::string(" ") + std::to_string(rising) +
                        " other names rose at the same time, with ballots and words as varied "
                        "as usual: a broadcast moment looks like this, which weighs against "
                        "one person.";
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

}  // namespace review
