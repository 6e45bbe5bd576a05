// A burst: one name's valid votes crowded into minutes, far above what the
// name's own rate over the rest of the day gives there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "counting/voting_window.h"
#include "platform/text_catalogue.h"
#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr int32_t kWindows[] = {300, 900, 3600};
constexpr size_t kMinVotes = 5;
// A name counts as rising with a broadcast moment when its own count in the
// window (three votes or more) is this unlikely, one in twenty: in minutes of
// a broadcast most names get a few votes more than usual, seldom many more.
constexpr double kRisingChance = -1.3;
constexpr double kOtherNamesForABroadcast = 3;
// In standard deviations: a lead of one ballot or one body that counts as
// usual, and how much more makes the window's votes no longer varied.
constexpr double kUsualLead = 2;
constexpr double kFarLead = 3;

// A broadcast needs the board's traffic apart from the name (other names'
// votes and chatter) to run this many times its rate over the hours around.
constexpr double kBroadcastTraffic = 2;
constexpr double kTrafficRamp = 0.5;  // below kBroadcastTraffic by this much, no broadcast
constexpr int32_t kAround = 3 * 3600;
// A stretch runs on while the name's votes come faster than this many times
// its rate over the rest of the day.
constexpr double kStretchRate = 2;
constexpr int32_t kDensest = 300;
constexpr size_t kNamesShown = 6;

struct Window {
  double log10Chance = 0;     // the less unlikely of the two measures
  double ownChance = 0;       // against the name's own rate
  double shareChance = 0;     // against its share of the valid votes
  size_t first = 0, end = 0;  // in the name's votes
  int32_t seconds = 0;
  double mean = 0;        // of the name's own rate
  size_t boardVotes = 0;  // the valid votes in the window, all names
  double share = 0;       // the name's share over the rest of the day
};

// 1 when the most common key among the window's votes takes no larger a
// share of them than the most common key outside takes of the name's other
// votes, 0 when it takes far more: the window's top share against the usual
// one, in standard deviations of a share of that many votes. (A ballot rare
// outside that a crowd happens to repeat three times is no lead: only how
// much one key takes of the window counts.)
template <typename KeyOf>
double AsVariedAsUsual(const ReviewDay& day, const std::vector<uint32_t>& votes, size_t first,
                       size_t end, KeyOf keyOf) {
  std::map<uint64_t, size_t> inside, outside;
  for (size_t i = 0; i < votes.size(); ++i) {
    ++(i >= first && i < end ? inside : outside)[keyOf(day.votes[votes[i]])];
  }
  const auto most = [](const std::map<uint64_t, size_t>& counts) {
    size_t top = 0;
    for (const auto& [key, count] : counts) top = std::max(top, count);
    return static_cast<double>(top);
  };
  const double k = static_cast<double>(end - first);
  const double rest = static_cast<double>(votes.size()) - k;
  const double usual = (most(outside) + 1) / (rest + 2);
  const double lead = (most(inside) / k - usual) / std::sqrt(usual * (1 - usual) / k);
  return std::clamp(1 - (lead - kUsualLead) / kFarLead, 0.0, 1.0);
}

// The name's most unlikely window of each size, by the less unlikely of its
// own rate and its share of the board's valid votes: a rise of the whole
// board raises every name's rate but no name's share.
Window MostUnlikely(const ReviewDay& day, const NamedVotes& name) {
  std::vector<int32_t> times;
  times.reserve(name.votes.size());
  for (const uint32_t v : name.votes) times.push_back(day.seconds[v]);
  const double total = static_cast<double>(times.size());
  const double boardTotal = static_cast<double>(day.votes.size());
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
    // Most windows hold fewer than the fewest, which their (fewest)th vote
    // tells at once; only the others are counted out. end never passes the
    // first vote at or after a later window's close, since closes only grow.
    size_t end = 0;
    for (size_t first = 0; first < times.size(); ++first) {
      const int32_t close = times[first] + seconds;
      if (first + fewest > times.size() || times[first + fewest - 1] >= close) continue;
      end = std::max(end, first + fewest);
      while (end < times.size() && times[end] < close) ++end;
      const double k = static_cast<double>(end - first);
      const double mean = meanOf(k, seconds);
      const double own = Log10PoissonTail(static_cast<int>(k), mean);
      if (own >= best.log10Chance) continue;
      const size_t board = CountWithin(day.seconds, times[first], close);
      const double share = (total - k + 1) / (boardTotal - static_cast<double>(board) + 2);
      const double byShare =
          Log10BinomialTail(static_cast<int>(k), static_cast<int>(board), std::min(share, 0.999));
      const double chance = std::max(own, byShare);
      if (chance < best.log10Chance) {
        best = {chance, own, byShare, first, end, seconds, mean, board, share};
      }
    }
  }
  return best;
}

// The other names whose own count inside [from, from + seconds) is unlikely.
std::vector<std::string_view> OtherNamesRising(const ReviewDay& day,
                                               const std::vector<NamedVotes>& names,
                                               const NamedVotes& burst, int32_t from,
                                               int32_t seconds) {
  std::vector<std::pair<double, std::string_view>> rising;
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
    const double chance = Log10PoissonTail(static_cast<int>(k), mean);
    if (chance < kRisingChance) rising.emplace_back(chance, other.name);
  }
  std::sort(rising.begin(), rising.end());
  std::vector<std::string_view> found;
  for (const auto& [chance, name] : rising) found.push_back(name);
  return found;
}

// The board's traffic apart from one name (the valid votes that do not name
// it, and chatter), per minute, inside a window and over the hours around it.
struct Traffic {
  double inside = 0;
  double around = 0;
  double Ratio() const { return around > 0 ? inside / around : (inside > 0 ? 1e9 : 0); }
};

Traffic TrafficApart(const ReviewDay& day, const NamedVotes& name, int32_t from, int32_t seconds) {
  const int32_t to = from + seconds;
  const auto apart = [&](int32_t a, int32_t b) {
    if (b <= a) return 0.0;
    const auto secondOf = [&](uint32_t v) { return day.seconds[v]; };
    const auto lower = std::lower_bound(name.votes.begin(), name.votes.end(), a,
                                        [&](uint32_t v, int32_t t) { return secondOf(v) < t; });
    const auto upper = std::lower_bound(lower, name.votes.end(), b,
                                        [&](uint32_t v, int32_t t) { return secondOf(v) < t; });
    return static_cast<double>(CountWithin(day.seconds, a, b) + CountWithin(day.chatter, a, b)) -
           static_cast<double>(upper - lower);
  };
  const int32_t before = std::max(kVotingWindowOpenSecond, from - kAround);
  const int32_t after = std::min(kVotingWindowEndSecond, to + kAround);
  const double aroundSeconds = (from - before) + std::max(0, after - to);
  Traffic traffic;
  traffic.inside = apart(from, to) / seconds * 60;
  if (aroundSeconds > 0) {
    traffic.around = (apart(before, from) + apart(to, after)) / aroundSeconds * 60;
  }
  return traffic;
}

// 1 when the window's ballots and words are as varied as the name's over
// the rest of the day, 0 when one ballot or one body leads there by far.
double VarietyAsUsual(const ReviewDay& day, const NamedVotes& name, const Window& w) {
  const auto ballotOf = [](const ReviewVote& v) { return static_cast<uint64_t>(v.ballot); };
  const auto wordsOf = [](const ReviewVote& v) { return v.wordsHash; };
  return std::min(AsVariedAsUsual(day, name.votes, w.first, w.end, ballotOf),
                  AsVariedAsUsual(day, name.votes, w.first, w.end, wordsOf));
}

// The whole stretch around the window in which the name's votes come faster
// than kStretchRate times its rate over the rest of the day: each side runs
// out to the vote that gains most votes over what that rate gives.
std::pair<size_t, size_t> StretchOf(const ReviewDay& day, const NamedVotes& name, const Window& w) {
  const double rate = kStretchRate * w.mean / w.seconds;
  const auto at = [&](size_t i) { return static_cast<double>(day.seconds[name.votes[i]]); };
  size_t first = w.first;
  double gain = 0, best = 0;
  for (size_t i = w.first; i-- > 0;) {
    gain = static_cast<double>(w.first - i) - rate * (at(w.first) - at(i));
    if (gain > best) best = gain, first = i;
    if (gain < best - 10) break;
  }
  size_t last = w.end - 1;
  best = 0;
  for (size_t i = w.end; i < name.votes.size(); ++i) {
    gain = static_cast<double>(i - (w.end - 1)) - rate * (at(i) - at(w.end - 1));
    if (gain > best) best = gain, last = i;
    if (gain < best - 10) break;
  }
  return {first, last + 1};
}

// The first vote of the stretch's densest kDensest seconds (the earliest such
// moment): what names a burst, since a recount that only lengthens the
// stretch leaves it where it was.
size_t DensestMoment(const ReviewDay& day, const NamedVotes& name, size_t first, size_t end) {
  size_t best = first, most = 0;
  for (size_t i = first, j = first; i < end; ++i) {
    j = std::max(j, i);
    while (j < end && day.seconds[name.votes[j]] < day.seconds[name.votes[i]] + kDensest) ++j;
    if (j - i > most) most = j - i, best = i;
  }
  return best;
}

EvidenceText MeanData(double mean) {
  char text[32];
  std::snprintf(text, sizeof text, mean < 10 ? "%.1f" : "%.0f", mean);
  return Data(text);
}

EvidenceText PercentData(double share) {
  char text[32];
  std::snprintf(text, sizeof text, share < 0.1 ? "%.1f %%" : "%.0f %%", 100 * share);
  return Data(text);
}

EvidenceText NamesWords(const std::vector<std::string_view>& names) {
  std::vector<EvidenceText> shown;
  for (size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
    shown.push_back(Data(std::string(names[i])));
  }
  if (names.size() <= kNamesShown) return ListOf(std::move(shown));
  return Words(TrLater("{1} and {2} more"),
               {ListOf(std::move(shown)), NumberData(names.size() - kNamesShown)});
}

// Each name with its votes that no other signal explains.
std::vector<NamedVotes> UnexplainedVotesOfNames(const ReviewDay& day,
                                                const std::vector<bool>& explained) {
  std::vector<NamedVotes> names;
  names.reserve(day.names.size());
  for (const NamedVotes& all : day.names) {
    NamedVotes name{all.name, all.hash, {}};
    for (const uint32_t v : all.votes) {
      if (!explained[v]) name.votes.push_back(v);
    }
    names.push_back(std::move(name));
  }
  return names;
}

// What the chance of a window is corrected by: every window of every size
// looked at, over every name with enough votes to be looked at.
double WindowsTriedCorrection(const std::vector<NamedVotes>& names) {
  double windowsTried = 0;
  for (const NamedVotes& name : names) {
    if (name.votes.size() < kMinVotes) continue;
    for (const int32_t seconds : kWindows) windowsTried += kWindowSeconds / seconds;
  }
  return std::log10(std::max(windowsTried, 1.0));
}

// What a burst's evidence tells: its most unlikely window, the stretch
// around it and the broadcast counter-signal.
struct BurstFacts {
  Window window;
  double chance = 0;  // corrected
  int32_t from = 0;   // the window's first second
  std::vector<std::string_view> rising;
  Traffic traffic;
  double busy = 0;
  double counter = 0;
  size_t first = 0, end = 0;  // the stretch, in the name's votes
};

EvidenceText BurstEvidence(const ReviewDay& day, const NamedVotes& name, const BurstFacts& f) {
  const Window& w = f.window;
  const int32_t start = day.seconds[name.votes[f.first]];
  const int32_t stop = day.seconds[name.votes[f.end - 1]];
  EvidenceText e;
  const std::string_view shortName = name.name;
  Append(
      e,
      Words(TrLater("{1} got {2} valid votes in {3} from {4}, where its own rate over the "
                    "rest of the day gives about {5}; they were {6} of the {7} valid votes "
                    "of those minutes, against {8} over the rest of the day. By chance "
                    "alone, over every name and window looked at, the less unlikely of "
                    "the two is {9}."),
            {Data(std::string(shortName)), NumberData(w.end - w.first), DurationWords(w.seconds),
             ClockData(f.from), MeanData(w.mean),
             PercentData(static_cast<double>(w.end - w.first) / static_cast<double>(w.boardVotes)),
             NumberData(w.boardVotes), PercentData(w.share), Words(ChanceWords(f.chance))}));
  if (f.end - f.first > w.end - w.first) {
    Append(e, Words(TrLater(" Its votes ran above that rate from {1} to {2}: {3} votes."),
                    {ClockData(start), ClockData(stop), NumberData(f.end - f.first)}));
  }
  const EvidenceText rates =
      Words(TrLater("{1} posts a minute apart from {2}, against {3} over the hours around"),
            {MeanData(f.traffic.inside), Data(std::string(shortName)), MeanData(f.traffic.around)});
  const std::vector<std::string_view>& rising = f.rising;
  if (f.counter >= 0.05) {
    Append(e, Words(TrLater(" {1} other names rose at the same time ({2}) and the board's "
                            "traffic ran at {3}, with ballots and words as varied as usual: a "
                            "broadcast moment looks like this, which weighs against one "
                            "person."),
                    {NumberData(rising.size()), NamesWords(rising), rates}));
  } else if (!rising.empty() || f.busy > 0) {
    const char* why =
        f.busy <= 0 ? TrLater(": no broadcast moment, which would take twice that rate.")
        : rising.size() < kOtherNamesForABroadcast
            ? TrLater(": a broadcast moment would raise more names than that.")
            : TrLater(
                  ", yet one ballot or one set of words takes far more of its votes than "
                  "usual: a broadcast moment brings varied ones.");
    const char* form =
        rising.empty() ? TrLater(
                             " {1} other names rose at the same time and the board's "
                             "traffic ran at {3}{4}")
        : rising.size() == 1 ? TrLater(
                                   " {1} other name ({2}) rose at the same time and the "
                                   "board's traffic ran at {3}{4}")
                             : TrLater(
                                   " {1} other names ({2}) rose at the same time and the "
                                   "board's traffic ran at {3}{4}");
    Append(e, Words(form, {NumberData(rising.size()), NamesWords(rising), rates, Words(why)}));
  }
  return e;
}

// The burst of names[n] (its votes apart from the explained ones; all is
// the same name with every vote), when its most unlikely window is strong
// enough after the correction.
std::optional<SignalGroup> BurstOf(const ReviewDay& day, const std::vector<NamedVotes>& names,
                                   size_t n, const NamedVotes& all, double correction) {
  const NamedVotes& name = names[n];
  BurstFacts f;
  f.window = MostUnlikely(day, name);
  const Window& w = f.window;
  f.chance = w.log10Chance + correction;
  const double raw = StrengthOfChance(f.chance);
  if (raw <= 0) return std::nullopt;
  f.from = day.seconds[name.votes[w.first]];
  f.rising = OtherNamesRising(day, names, name, f.from, w.seconds);
  f.traffic = TrafficApart(day, all, f.from, w.seconds);
  f.busy =
      std::clamp((f.traffic.Ratio() - (kBroadcastTraffic - kTrafficRamp)) / kTrafficRamp, 0.0, 1.0);
  f.counter = std::min(1.0, static_cast<double>(f.rising.size()) / kOtherNamesForABroadcast) *
              f.busy * VarietyAsUsual(day, name, w);
  std::tie(f.first, f.end) = StretchOf(day, name, w);

  SignalGroup group;
  group.kind = SignalKind::kBurst;
  group.votes.assign(name.votes.begin() + static_cast<ptrdiff_t>(f.first),
                     name.votes.begin() + static_cast<ptrdiff_t>(f.end));
  const size_t densest = DensestMoment(day, name, f.first, f.end);
  group.key = "burst-" + Hex8(name.hash) + "-" + PlaceOf(day, day.votes[name.votes[densest]]);
  group.strength = std::max(0.0, raw - f.counter);
  group.evidence = BurstEvidence(day, name, f);
  return group;
}

}  // namespace

std::vector<SignalGroup> FindBursts(const ReviewDay& day, const std::vector<bool>& explained) {
  const std::vector<NamedVotes> names = UnexplainedVotesOfNames(day, explained);
  const double correction = WindowsTriedCorrection(names);
  std::vector<SignalGroup> groups;
  for (size_t n = 0; n < names.size(); ++n) {
    if (names[n].votes.size() < kMinVotes) continue;
    std::optional<SignalGroup> burst = BurstOf(day, names, n, day.names[n], correction);
    if (burst) groups.push_back(std::move(*burst));
  }
  return groups;
}

}  // namespace review
