// One identity on several codes: a board ID is one poster's line for the day,
// a trip one poster's password, and a code one voter's for the day.
#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "review/signals.h"

namespace review {

namespace {

constexpr double kHour = 3600;
// How much a shared network's look takes off at most.
constexpr double kMostCounter = 0.9;

// Builds the group for one shared text: raw strength grows with the number of votes, and a counter
// for varied, spread-out votes is taken off. It divides by n - 1, so votes must hold at least two
// entries; both callers ask ForEachSharedText for that minimum. They must also be in time order.
SignalGroup Judge(const ReviewDay& day, const std::string& what, std::string key,
                  const std::vector<uint32_t>& votes) {
  const size_t n = votes.size();
  std::set<uint32_t> ballots;
  std::set<uint32_t> nameFields;
  size_t chosenNames = 0;
  double spread = 0;
  for (size_t i = 0; i < n; ++i) {
    // The poster is never null here: votes without one gave an empty text and were left out of the
    // grouping.
    const ReviewVote& vote = day.votes[votes[i]];
    ballots.insert(vote.ballot);
    nameFields.insert(vote.poster->nameFieldHash);
    chosenNames += vote.poster->nameFieldHash != day.defaultNameField;
    // Each gap counts for an hour at most, so one long pause can't stand in for votes spread over
    // the day. Gaps of 30 minutes and 2 hours add 0.5 and 1, which makes a mean of 0.75.
    if (i > 0) spread += std::min(1.0, (vote.second - day.votes[votes[i - 1]].second) / kHour);
  }
  spread /= static_cast<double>(n - 1);
  // 0 when ballots and name fields are all alike, 1 when either differs on every vote.
  const double variety = static_cast<double>(std::max(ballots.size(), nameFields.size()) - 1) /
                         static_cast<double>(n - 1);
  // A product, so votes that are alike or cast in the same second give no counter at all.
  const double counter = kMostCounter * variety * spread;
  // Each further vote halves the remaining doubt: 0.5 for two votes, 0.75 for three. Three votes
  // with two ballots, one name field and a spread of 0.75 have a counter of 0.9 * 0.5 * 0.75 =
  // 0.3375 and end at 0.4125.
  const double raw = 1 - std::pow(0.5, static_cast<double>(n - 1));

  const int32_t first = day.votes[votes.front()].second;
  const int32_t last = day.votes[votes.back()].second;
  std::string evidence = what + " is on " + std::to_string(n) +
                         " valid votes, each with a code of its own, from " + ClockText(first) +
                         " to " + ClockText(last) + " (" + DurationText(last - first) + ").";
  if (ballots.size() == 1) {
    evidence += " All of them vote for " + BallotText(day.ballots[*ballots.begin()]) + ".";
  } else {
    evidence += " They cast " + std::to_string(ballots.size()) + " different ballots.";
  }
  if (chosenNames == n) {
    evidence += nameFields.size() == 1 ? " All are posted under one chosen name."
                                       : " All are posted under chosen names.";
  } else if (chosenNames > 0) {
    evidence += std::string(" ") + std::to_string(chosenNames) +
                " of them are posted under a chosen name, the others under the board's default.";
  } else {
    evidence += " All are posted under the board's default name.";
  }
  if (counter >= 0.05) {
    evidence +=
        " Their names differ and they lie hours apart, as votes of people who share a network "
        "would: this weighs against one person.";
  }
  // For two votes the counter can reach 0.9 against a raw 0.5, hence the floor at 0.
  return {SignalKind::kOneIdentity, std::move(key), std::max(0.0, raw - counter),
          std::move(evidence), votes};
}

}  // namespace

// A vote can appear in a board ID group and in a trip group; the prefixes keep the two kinds of
// key apart even when their texts are equal.
std::vector<SignalGroup> FindOneIdentity(const ReviewDay& day) {
  std::vector<SignalGroup> groups;
  ForEachSharedText(
      day, 2,
      [](const ReviewVote& v) { return v.poster ? v.poster->BoardId() : std::string_view(); },
      [&](std::string_view id, const std::vector<uint32_t>& votes) {
        groups.push_back(Judge(day, "Board ID " + std::string(id), "id-" + std::string(id), votes));
      });
  ForEachSharedText(
      day, 2, [](const ReviewVote& v) { return v.poster ? v.poster->Trip() : std::string_view(); },
      [&](std::string_view trip, const std::vector<uint32_t>& votes) {
        groups.push_back(Judge(day, "The trip \x81\x9F" + std::string(trip),
                               "trip-" + std::string(trip), votes));
      });
  return groups;
}

}  // namespace review
