// One identity on several codes: a board ID is one poster's line for the day,
// a trip one poster's password, and a code one voter's for the day.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/text_catalogue.h"
#include "review/evidence_text.h"
#include "review/signals.h"

namespace review {

namespace {

constexpr double kHour = 3600;
// How much a shared network's look takes off at most.
constexpr double kMostCounter = 0.9;

// What the votes that share one identity show: their distinct ballots and
// name fields (each ascending), how many carry a chosen name, and the
// strength that one person gives them, less what a shared network's look
// takes off (counter).
struct IdentityFacts {
  std::vector<uint32_t> ballots;
  std::vector<uint32_t> nameFields;
  size_t chosenNames = 0;
  double raw = 0;
  double counter = 0;
  double Strength() const { return std::max(0.0, raw - counter); }
};

std::vector<uint32_t> Distinct(std::vector<uint32_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

IdentityFacts FactsOf(const ReviewDay& day, const std::vector<uint32_t>& votes) {
  const size_t n = votes.size();
  IdentityFacts facts;
  double spread = 0;
  for (size_t i = 0; i < n; ++i) {
    const ReviewVote& vote = day.votes[votes[i]];
    facts.ballots.push_back(vote.ballot);
    facts.nameFields.push_back(vote.poster->nameFieldHash);
    facts.chosenNames += vote.poster->nameFieldHash != day.defaultNameField;
    if (i > 0) spread += std::min(1.0, (vote.second - day.votes[votes[i - 1]].second) / kHour);
  }
  facts.ballots = Distinct(std::move(facts.ballots));
  facts.nameFields = Distinct(std::move(facts.nameFields));
  spread /= static_cast<double>(n - 1);
  const double variety =
      static_cast<double>(std::max(facts.ballots.size(), facts.nameFields.size()) - 1) /
      static_cast<double>(n - 1);
  facts.counter = kMostCounter * variety * spread;
  facts.raw = 1 - std::pow(0.5, static_cast<double>(n - 1));
  return facts;
}

// The signal of votes that share one identity (what: the identity in words),
// its evidence written from their facts.
SignalGroup Judge(const ReviewDay& day, EvidenceText what, std::string key,
                  const std::vector<uint32_t>& votes, const IdentityFacts& facts) {
  const size_t n = votes.size();
  const std::vector<uint32_t>& ballots = facts.ballots;
  const std::vector<uint32_t>& nameFields = facts.nameFields;
  const size_t chosenNames = facts.chosenNames;
  const double counter = facts.counter;
  const int32_t first = day.votes[votes.front()].second;
  const int32_t last = day.votes[votes.back()].second;
  EvidenceText evidence;
  Append(evidence,
         Words(TrLater("{1} is on {2} valid votes, each with a code of its own, from {3} to {4} "
                       "({5})."),
               {std::move(what), NumberData(n), ClockData(first), ClockData(last),
                DurationWords(last - first)}));
  if (ballots.size() == 1) {
    Append(evidence, Words(TrLater(" All of them vote for {1}."),
                           {BallotWords(day.ballots[*ballots.begin()])}));
  } else {
    Append(evidence,
           Words(TrLater(" They cast {1} different ballots."), {NumberData(ballots.size())}));
  }
  if (chosenNames == n) {
    Append(evidence,
           Words(nameFields.size() == 1 ? TrLater(" All are posted under one chosen name.")
                                        : TrLater(" All are posted under chosen names.")));
  } else if (chosenNames > 0) {
    Append(evidence, Words(TrLater(" {1} of them are posted under a chosen name, the others under "
                                   "the board's default."),
                           {NumberData(chosenNames)}));
  } else {
    Append(evidence, Words(TrLater(" All are posted under the board's default name.")));
  }
  if (counter >= 0.05) {
    Append(evidence,
           Words(TrLater(" Their names differ and they lie hours apart, as votes of people who "
                         "share a network would: this weighs against one person.")));
  }
  return {SignalKind::kOneIdentity, std::move(key), facts.Strength(), std::move(evidence), votes};
}

}  // namespace

std::vector<SignalGroup> FindOneIdentity(const ReviewDay& day) {
  std::vector<SignalGroup> groups;
  ForEachSharedText(
      day, 2,
      [](const ReviewVote& v) { return v.poster ? v.poster->BoardId() : std::string_view(); },
      [&](std::string_view id, const std::vector<uint32_t>& votes) {
        const IdentityFacts facts = FactsOf(day, votes);
        if (facts.Strength() < kWeakestGroup) return;
        groups.push_back(Judge(day, Words(TrLater("Board ID {1}"), {Data(std::string(id))}),
                               "id-" + std::string(id), votes, facts));
      });
  ForEachSharedText(
      day, 2, [](const ReviewVote& v) { return v.hasTrip ? v.poster->Trip() : std::string_view(); },
      [&](std::string_view trip, const std::vector<uint32_t>& votes) {
        const IdentityFacts facts = FactsOf(day, votes);
        if (facts.Strength() < kWeakestGroup) return;
        // The trip's mark, "◆" in Shift_JIS, goes with the trip's bytes.
        groups.push_back(
            Judge(day, Words(TrLater("The trip {1}"), {Data("\x81\x9F" + std::string(trip))}),
                  "trip-" + std::string(trip), votes, facts));
      });
  return groups;
}

}  // namespace review
