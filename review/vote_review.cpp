/*
 * Takes one count's votes through the whole review, and maps levels and signal kinds to their
 * names and back. ReviewVotes gathers groups from the finders, looks for bursts last because that
 * search needs the other results, has JoinClusters merge them all, and passes the votes to be
 * removed to CleanCount. The lookups by name walk the naming functions, so the names are written
 * only once.
 */
#include "review/vote_review.h"

#include <algorithm>

#include "platform/text_catalogue.h"
#include "review/cleaned_count.h"
#include "review/review_day.h"
#include "review/signals.h"
#include "review/vote_clusters.h"

VoteReview ReviewVotes(const ThreadCache& cache, const CounterOptions& /*options*/,
                       const TallyResult& result, const VoteAudit& audit,
                       const ReviewSettings& settings) {
  const review::ReviewDay day = review::ReadReviewDay(cache, audit);
  std::vector<review::SignalGroup> groups;
  // A finder fits this list only with the same signature as the others; FindBursts also takes
  // explained, so it runs on its own below.
  for (auto* find : {&review::FindOneIdentity, &review::FindSameBallots, &review::FindClockwork,
                     &review::FindCodeShapes, &review::FindNamesTogether}) {
    std::vector<review::SignalGroup> found = find(day);
    std::move(found.begin(), found.end(), std::back_inserter(groups));
  }
  // Bursts are looked for among the votes that no other signal already puts
  // at suspicious or above.
  std::vector<bool> explained(day.votes.size(), false);
  for (const review::SignalGroup& group : groups) {
    // Groups are tested one by one, before any joining: two at 0.4 that would give 0.64 together
    // still leave their votes open to the burst search.
    if (group.strength < kSuspiciousStrength) continue;
    for (const uint32_t vote : group.votes) explained[vote] = true;
  }
  std::vector<review::SignalGroup> bursts = review::FindBursts(day, explained);
  std::move(bursts.begin(), bursts.end(), std::back_inserter(groups));
  VoteReview review;
  review.cleanLevel = settings.cleanLevel;
  review.clusters = review::JoinClusters(day, std::move(groups), settings.dismissed);
  std::vector<uint32_t> removed;
  for (const ReviewCluster& cluster : review.clusters) {
    if (cluster.dismissed || cluster.level < settings.cleanLevel) continue;
    // A vote can be in two clusters whose groups share too few votes to join, so its index may be
    // added twice.
    removed.insert(removed.end(), cluster.votes.begin(), cluster.votes.end());
  }
  review.cleaned = review::CleanCount(day, result, std::move(removed));
  return review;
}

std::string_view ReviewLevelName(ReviewLevel level) {
  switch (level) {
    case ReviewLevel::kWatch:
      return TrLater("watch");
    case ReviewLevel::kSuspicious:
      return TrLater("suspicious");
    case ReviewLevel::kHigh:
      return TrLater("high");
  }
  return "";
}

std::string_view SignalKindName(SignalKind kind) {
  switch (kind) {
    case SignalKind::kOneIdentity:
      return TrLater("one-identity");
    case SignalKind::kBurst:
      return TrLater("burst");
    case SignalKind::kSameBallot:
      return TrLater("same-ballot");
    case SignalKind::kClockwork:
      return TrLater("clockwork");
    case SignalKind::kCodeShape:
      return TrLater("code-shape");
    case SignalKind::kTogether:
      return TrLater("together");
  }
  // SignalKindOfName stops at the first empty name, so a kind without a case above would hide
  // itself and the kinds after it.
  return "";
}

// Both enums count from 0 without gaps, and their names end in an empty one.
bool ReviewLevelOfName(std::string_view name, ReviewLevel* level) {
  // The text "high" matches at 2; an unknown one runs on to 3, one past kHigh, whose empty name
  // ends the loop. The enum's fixed underlying type makes that cast well defined.
  for (int each = 0; !ReviewLevelName(static_cast<ReviewLevel>(each)).empty(); ++each) {
    if (ReviewLevelName(static_cast<ReviewLevel>(each)) == name) {
      *level = static_cast<ReviewLevel>(each);
      return true;
    }
  }
  return false;
}

bool SignalKindOfName(std::string_view name, SignalKind* kind) {
  for (int each = 0; !SignalKindName(static_cast<SignalKind>(each)).empty(); ++each) {
    if (SignalKindName(static_cast<SignalKind>(each)) == name) {
      *kind = static_cast<SignalKind>(each);
      return true;
    }
  }
  return false;
}

bool LevelOfStrength(double strength, ReviewLevel* level) {
  // Tested from the top down with inclusive bounds: 0.75 is high, 0.74 suspicious and 0.25 still
  // watch.
  if (strength >= kHighStrength) {
    *level = ReviewLevel::kHigh;
  } else if (strength >= kSuspiciousStrength) {
    *level = ReviewLevel::kSuspicious;
  } else if (strength >= kWatchStrength) {
    *level = ReviewLevel::kWatch;
  } else {
    return false;
  }
  return true;
}
