/*
 * Ranks the names of a count and words the difference from the count before. Summarise gets the
 * new ranks from RanksOf, compares them with the ranks and vote total kept from its last call,
 * then stores the new ones, so the results must be given in the order they were counted.
 */
#include "cli/count_changes.h"

#include <vector>

#include "counting/rank_order.h"
#include "text/sjis_to_utf8.h"

namespace {

// Names listed in one line before the rest are only counted.
constexpr size_t kNamesShown = 5;

}  // namespace

std::map<std::string, int32_t> RanksOf(const TallyResult& result) {
  std::vector<int32_t> votes;
  std::vector<const std::string*> names;
  for (const auto& [name, count] : result.votesByName) {
    names.push_back(&name);
    votes.push_back(count);
  }
  std::map<std::string, int32_t> ranks;
  const std::vector<size_t> order = RankOrder(votes);
  int32_t rank = 1;
  for (size_t r = 0; r < order.size(); ++r) {
    // Equal votes keep the rank, and a drop takes the position: votes 9, 5, 5, 2 get 1, 2, 2, 4,
    // since at r = 3 the rank becomes 4.
    if (r > 0 && votes[order[r]] < votes[order[r - 1]]) rank = static_cast<int32_t>(r + 1);
    ranks.emplace(*names[order[r]], rank);
  }
  return ranks;
}

std::string CountChanges::Summarise(const TallyResult& result) {
  std::map<std::string, int32_t> ranks = RanksOf(result);
  std::string line;
  if (first_) {
    line = "counted " + std::to_string(result.validVotes) + " valid votes for " +
           std::to_string(ranks.size()) + " names";
  } else {
    const int32_t added = result.validVotes - validVotes_;
    // A fall brings its own minus sign, so only a rise needs one added.
    line = "since the previous count: " + std::string(added > 0 ? "+" : "") +
           std::to_string(added) + " valid votes (" + std::to_string(result.validVotes) +
           " in all)";
    SjisToUtf8 utf8;
    std::vector<std::string> moves;
    // Walks the new ranks only, so a name gone since the last count is not mentioned.
    for (const auto& [name, rank] : ranks) {
      const auto before = ranks_.find(name);
      if (before == ranks_.end()) {
        moves.push_back(utf8.Convert(name) + " new at " + std::to_string(rank));
      } else if (before->second != rank) {
        moves.push_back(utf8.Convert(name) + " " + std::to_string(before->second) + "->" +
                        std::to_string(rank));
      }
    }
    if (moves.empty()) {
      line += ", no name moved in rank";
    } else {
      line += "; moved in rank:";
      for (size_t i = 0; i < moves.size() && i < kNamesShown; ++i) {
        line += (i ? ", " : " ") + moves[i];
      }
      if (moves.size() > kNamesShown) {
        line += " and " + std::to_string(moves.size() - kNamesShown) + " more";
      }
    }
  }
  first_ = false;
  validVotes_ = result.validVotes;
  ranks_ = std::move(ranks);
  return line;
}
