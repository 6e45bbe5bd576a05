// Ballot patterns: many copies of one rare ballot and body, and one ballot
// at clockwork intervals.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "review/poisson_tail.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr size_t kMinCopies = 5;
// A ballot is rare when it has at most this many votes, or this share of all.
constexpr uint32_t kRareBallotVotes = 20;
constexpr double kRareBallotShare = 0.02;
constexpr size_t kMinClockwork = 6;
constexpr int32_t kShortestStep = 30;

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, value < 10 ? "%.1f" : "%.0f", value);
  return text;
}

}  // namespace

std::vector<SignalGroup> FindSameBallots(const ReviewDay& day) {
  const double total = static_cast<double>(day.votes.size());
  struct Copy {
    uint32_t ballot;
    uint64_t body;
    uint64_t words;
    uint32_t vote;
  };
  std::vector<Copy> copies;
  copies.reserve(day.votes.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) {
    const ReviewVote& vote = day.votes[i];
    if (vote.poster)
      copies.push_back({vote.ballot, vote.poster->bodyHash, vote.poster->wordsHash, i});
  }
  // How many votes carry each body's own words.
  std::vector<uint64_t> words;
  words.reserve(copies.size());
  for (const Copy& c : copies) words.push_back(c.words);
  std::sort(words.begin(), words.end());
  const auto votesOfWords = [&](uint64_t w) {
    const auto range = std::equal_range(words.begin(), words.end(), w);
    return static_cast<double>(range.second - range.first);
  };
  std::erase_if(copies, [&](const Copy& c) { return day.ballots[c.ballot].names->empty(); });
  std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) {
    if (a.ballot != b.ballot) return a.ballot < b.ballot;
    if (a.body != b.body) return a.body < b.body;
    return a.vote < b.vote;
  });
  std::vector<std::pair<size_t, size_t>> runs;  // [first, end) of each ballot and body
  for (size_t first = 0; first < copies.size();) {
    size_t end = first + 1;
    while (end < copies.size() && copies[end].ballot == copies[first].ballot &&
           copies[end].body == copies[first].body) {
      ++end;
    }
    if (end - first >= kMinCopies) runs.emplace_back(first, end);
    first = end;
  }
  const double correction = std::log10(std::max<double>(static_cast<double>(runs.size()), 1));
  const double rare = std::max<double>(kRareBallotVotes, kRareBallotShare * total);
  std::vector<SignalGroup> groups;
  for (const auto& [first, end] : runs) {
    const Ballot& ballot = day.ballots[copies[first].ballot];
    if (ballot.votes > rare) continue;
    std::vector<uint32_t> votes;
    for (size_t i = first; i < end; ++i) votes.push_back(copies[i].vote);
    const double expected = ballot.votes * (votesOfWords(copies[first].words) / total);
    const double chance = Log10PoissonTail(static_cast<int>(votes.size()), expected) + correction;
    const double strength = StrengthOfChance(chance);
    if (strength <= 0) continue;
    SignalGroup group;
    group.kind = SignalKind::kSameBallot;
    group.key = "ballot-" + Hex8(ballot.hash ^ copies[first].body);
    group.strength = strength;
    group.evidence = std::to_string(votes.size()) +
                     " valid votes carry the same names in the same order (" + BallotText(ballot) +
                     ") and the same words, from " + ClockText(day.votes[votes.front()].second) +
                     " to " + ClockText(day.votes[votes.back()].second) + ", where about " +
                     Decimal(expected) +
                     " would come from how often this ballot and these words occur on the day; "
                     "by chance alone that is " +
                     ChanceWords(chance) + ".";
    group.votes = std::move(votes);
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<SignalGroup> FindClockwork(const ReviewDay& day) {
  std::vector<std::vector<uint32_t>> byBallot(day.ballots.size());
  for (uint32_t i = 0; i < day.votes.size(); ++i) byBallot[day.votes[i].ballot].push_back(i);
  size_t tried = 0;
  for (const auto& votes : byBallot) tried += votes.size() >= kMinClockwork;
  const double correction = std::log10(std::max<double>(static_cast<double>(tried), 1));
  std::vector<SignalGroup> groups;
  for (uint32_t b = 0; b < byBallot.size(); ++b) {
    const std::vector<uint32_t>& votes = byBallot[b];
    const size_t n = votes.size();
    if (n < kMinClockwork) continue;
    const double rate = static_cast<double>(n) / kWindowSeconds;
    const auto at = [&](size_t i) { return day.votes[votes[i]].second; };
    for (size_t first = 0; first + kMinClockwork <= n;) {
      const int32_t step = at(first + 1) - at(first);
      if (step < kShortestStep) {
        ++first;
        continue;
      }
      const int32_t tolerance = std::max<int32_t>(2, step / 20);
      size_t last = first + 1;
      while (last + 1 < n && std::abs(at(last + 1) - at(last) - step) <= tolerance) ++last;
      const size_t run = last - first + 1;
      const double hit = std::min(1.0, 2 * tolerance * rate);
      const double chance = std::log10(static_cast<double>(n)) +
                            static_cast<double>(run - 2) * std::log10(hit) + correction;
      if (run < kMinClockwork || StrengthOfChance(chance) <= 0) {
        ++first;
        continue;
      }
      SignalGroup group;
      group.kind = SignalKind::kClockwork;
      group.votes.assign(votes.begin() + static_cast<ptrdiff_t>(first),
                         votes.begin() + static_cast<ptrdiff_t>(last + 1));
      group.key =
          "clock-" + Hex8(day.ballots[b].hash) + "-" + PlaceOf(day, day.votes[group.votes.front()]);
      group.strength = StrengthOfChance(chance);
      group.evidence = std::to_string(run) + " valid votes for " + BallotText(day.ballots[b]) +
                       " came one every " + DurationText(step) + " (give or take " +
                       std::to_string(tolerance) + " seconds), from " + ClockText(at(first)) +
                       " to " + ClockText(at(last)) +
                       "; at this ballot's own rate over the day, by chance alone that is " +
                       ChanceWords(chance) + ".";
      groups.push_back(std::move(group));
      first = last;
    }
  }
  return groups;
}

}  // namespace review
