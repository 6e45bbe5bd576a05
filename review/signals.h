// The six signals of the review, each found over the valid votes of one day.
// A signal group names the votes it joins, what joins them (its key, which
// names the cluster it leads), its strength with any counter-signal taken off,
// and its evidence in sentences for people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "review/evidence_text.h"
#include "review/review_day.h"
#include "review/vote_review.h"

namespace review {

struct SignalGroup {
  SignalKind kind = SignalKind::kOneIdentity;
  std::string key;
  double strength = 0;
  EvidenceText evidence;        // English forms with their values
  std::vector<uint32_t> votes;  // indexes in ReviewDay::votes, in time order
};

// A group weaker than this takes no part in any cluster: a signal may leave
// it out rather than write its evidence.
inline constexpr double kWeakestGroup = 0.1;

// A board ID or a trip on more than one valid vote (a code is one voter's for
// a day). Weighed against: the votes name different names and lie hours
// apart, as people who share a network would.
std::vector<SignalGroup> FindOneIdentity(const ReviewDay& day);

// A name's valid votes in a window of minutes far above both its own rate
// over the rest of the day (a Poisson tail) and its share of the valid votes
// there (a binomial tail), corrected for every window of every name tried, so
// that a rise of the whole board flags no name. The group spans the whole
// stretch in which the name's votes run above twice its rate, and is named
// after the name and the first vote of the stretch's densest five minutes.
// Weighed against: the board's traffic apart from the name (other names'
// votes and chatter) runs at twice its rate over the hours around or more,
// while three or more other names rise too, with ballots and bodies as
// varied as the name's own (a broadcast moment). Votes set in
// explained (by index in day.votes) take no part: what another signal
// explains already makes no burst of its own, which would only draw in the
// honest votes around it.
std::vector<SignalGroup> FindBursts(const ReviewDay& day, const std::vector<bool>& explained);

// Five or more valid votes with the same set of names (order and repeats
// aside) and the same words, far more than that set and those words would
// give together, where the set is rare for the day.
std::vector<SignalGroup> FindSameBallots(const ReviewDay& day);

// Six or more votes of one ballot, one after another, at near-constant
// intervals, which that ballot's own rate would hardly give.
std::vector<SignalGroup> FindClockwork(const ReviewDay& day);

// Codes that share a long beginning (a generator counting up), and codes of a
// shape (length, place of the "-", kinds of characters) that the day's codes
// would hardly give.
std::vector<SignalGroup> FindCodeShapes(const ReviewDay& day);

// A pair or a triple of names named together (in any order, beside any other
// names) in far more valid votes than the names' shares of the day give (a
// Poisson tail, corrected for every pair tried). Names of one work (the same
// text after "＠") are left alone: fans vote a work's names together.
std::vector<SignalGroup> FindNamesTogether(const ReviewDay& day);

}  // namespace review
