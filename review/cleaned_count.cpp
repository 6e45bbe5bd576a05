#include "review/cleaned_count.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

namespace review {

// Votes of one ballot all name the same names, so the names are counted by
// ballot: each ballot's votes that stay add one to each of its names.
CleanedCount CleanCount(const ReviewDay& day, const TallyResult& official,
                        std::vector<uint32_t> removed) {
  std::sort(removed.begin(), removed.end());
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  std::vector<int64_t> staying(day.ballots.size());
  for (size_t b = 0; b < day.ballots.size(); ++b) staying[b] = day.ballots[b].votes;
  // The removed verdicts marked once, so that each vote asks one flag.
  std::vector<uint8_t> isRemoved(removed.empty() ? 0 : removed.back() + 1, 0);
  for (const uint32_t verdict : removed) isRemoved[verdict] = 1;
  int32_t taken = 0;
  for (const ReviewVote& vote : day.votes) {
    if (vote.verdict < isRemoved.size() && isRemoved[vote.verdict]) {
      --staying[vote.ballot];
      ++taken;
    }
  }
  std::vector<int64_t> votesOfName(day.names.size(), 0);
  for (size_t b = 0; b < day.ballots.size(); ++b) {
    for (const uint32_t name : NamesOf(day, day.ballots[b])) votesOfName[name] += staying[b];
  }
  std::vector<std::pair<std::string_view, int32_t>> voted;
  for (size_t n = 0; n < day.names.size(); ++n) {
    if (votesOfName[n] > 0)
      voted.emplace_back(day.names[n].name, static_cast<int32_t>(votesOfName[n]));
  }
  std::sort(voted.begin(), voted.end());
  CleanedCount cleaned;
  for (const auto& [name, votes] : voted) {
    cleaned.result.votesByName.emplace_hint(cleaned.result.votesByName.end(), name, votes);
  }
  cleaned.result.totalVotes = official.totalVotes;
  cleaned.result.invalidTimeVotes = official.invalidTimeVotes;
  cleaned.result.repeatedCodeVotes = official.repeatedCodeVotes;
  cleaned.result.tooManyNamesVotes = official.tooManyNamesVotes;
  cleaned.removedVotes = taken;
  cleaned.result.validVotes = official.validVotes - taken;
  cleaned.result.tallyTime = official.tallyTime;
  cleaned.removed = std::move(removed);
  return cleaned;
}

}  // namespace review
