// The count of the cached votes and its three rules: a code counts once, a vote
// lies in the voting window, a vote keeps within the names limit.
//
// The count runs on the dialog's thread over tens of thousands of votes a day,
// so every per-vote step is a hash look-up: the seen codes and the votes per
// name are hash tables keyed by views into the cache (which the count only
// reads and which outlives it), and the group membership of the day's names is
// built once per count. The votes per name move into the ordered map at the end.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "counting/records.h"

namespace {

// A thread that takes part in the count, with the seconds of its last post.
struct KeyedThread {
  int64_t key;
  const ThreadRecord* thread;
};

// The threads that have posts, in cache order, with their keys. Every key is
// computed here, so a time stamp that cannot be converted throws before
// anything is counted.
std::vector<KeyedThread> KeyThreads(const std::vector<ThreadRecord>& threads) {
  std::vector<KeyedThread> keyed;
  keyed.reserve(threads.size());
  for (const ThreadRecord& thread : threads) {
    if (thread.posts.empty()) continue;
    keyed.push_back({SystemTimeToSeconds(thread.posts.back().postTime), &thread});
  }
  return keyed;
}

// Earliest key first, by exchange: each position in turn is exchanged with
// every later entry whose key is strictly smaller. This exact procedure decides
// the order of threads with equal keys, and with it which of two posts with one
// code counts; no other sort reproduces it. Its cost is quadratic in the number
// of threads, which is small (a thread holds up to about a thousand posts).
void SortByKey(std::vector<KeyedThread>& order) {
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      if (order[j].key < order[i].key) std::swap(order[i], order[j]);
    }
  }
}

size_t PostCount(const std::vector<KeyedThread>& order) {
  size_t count = 0;
  for (const KeyedThread& entry : order) count += entry.thread->posts.size();
  return count;
}

bool DayListApplies(const CounterOptions& options) {
  return options.nameListLoaded && options.nameListMonth == options.month &&
         options.nameListDay == options.day && options.useNameList;
}

enum class NameCountVerdict { kWithin, kOver, kCountGroups };

// Settles the names rule from the number of names alone where it can. No
// group's counter can exceed the number of names, so a vote with at most
// maxNamesPerVote names keeps within every limit.
NameCountVerdict VerdictByCount(const CounterOptions& options, bool listApplies, size_t nameCount) {
  const int32_t limit = options.maxNamesPerVote;
  const bool withinByCount = limit >= 0 && nameCount <= static_cast<size_t>(limit);
  if (!listApplies) return withinByCount ? NameCountVerdict::kWithin : NameCountVerdict::kOver;
  if (options.groups.empty() || withinByCount) return NameCountVerdict::kWithin;
  if (limit < 0) return NameCountVerdict::kOver;
  return NameCountVerdict::kCountGroups;
}

// The groups of the day's list that each listed name stands in, each group
// once, ready for many votes.
class GroupLookup {
 public:
  explicit GroupLookup(const std::vector<NameGroup>& groups) : counters_(groups.size(), 0) {
    for (uint32_t g = 0; g < groups.size(); ++g) {
      for (const std::string& name : groups[g].names) {
        std::vector<uint32_t>& memberOf = groupsOfName_[name];
        if (memberOf.empty() || memberOf.back() != g) memberOf.push_back(g);
      }
    }
  }

  // True when no group holds more than limit of the names.
  bool WithinLimit(const std::vector<std::string>& names, int32_t limit) {
    bool within = true;
    for (const std::string& name : names) {
      const auto found = groupsOfName_.find(name);
      if (found == groupsOfName_.end()) continue;
      for (uint32_t g : found->second) {
        if (counters_[g]++ == 0) touched_.push_back(g);
        if (counters_[g] > limit) within = false;
      }
    }
    for (uint32_t g : touched_) counters_[g] = 0;
    touched_.clear();
    return within;
  }

 private:
  std::unordered_map<std::string_view, std::vector<uint32_t>> groupsOfName_;
  std::vector<int32_t> counters_;  // all 0 between calls
  std::vector<uint32_t> touched_;
};

// Applies the three rules to the posts of one count, in the order they come.
class VoteCounter {
 public:
  VoteCounter(const CounterOptions& options, size_t postCount)
      : options_(options), listApplies_(DayListApplies(options)), groups_(ListedGroups()) {
    seenCodes_.reserve(postCount);
  }

  void CountThread(const ThreadRecord& thread, TallyResult& result) {
    result.totalVotes += static_cast<int32_t>(thread.posts.size());
    for (const PostRecord& post : thread.posts) CountPost(post, result);
  }

  // Hands the votes per name over to the result.
  void MoveVotesInto(TallyResult& result) {
    for (const auto& [name, votes] : votesByName_) result.votesByName.emplace(name, votes);
    votesByName_.clear();
  }

 private:
  // The lookup holds views into the groups of options_, never into a copy.
  GroupLookup ListedGroups() const {
    static const std::vector<NameGroup> kNoGroups;
    return GroupLookup(listApplies_ ? options_.groups : kNoGroups);
  }

  void CountPost(const PostRecord& post, TallyResult& result) {
    if (!seenCodes_.insert(post.code).second) {
      ++result.repeatedCodeVotes;
    } else if (!options_.IsInVotingWindow(post.postTime)) {
      ++result.invalidTimeVotes;
    } else if (!NamesWithinLimit(post.names)) {
      ++result.tooManyNamesVotes;
    } else {
      for (const std::string& name : post.names) ++votesByName_[name];
      ++result.validVotes;
    }
  }

  bool NamesWithinLimit(const std::vector<std::string>& names) {
    switch (VerdictByCount(options_, listApplies_, names.size())) {
      case NameCountVerdict::kWithin:
        return true;
      case NameCountVerdict::kOver:
        return false;
      case NameCountVerdict::kCountGroups:
        break;
    }
    return groups_.WithinLimit(names, options_.maxNamesPerVote);
  }

  const CounterOptions& options_;
  const bool listApplies_;
  GroupLookup groups_;
  std::unordered_set<std::string_view> seenCodes_;
  std::unordered_map<std::string_view, int32_t> votesByName_;
};

}  // namespace

void ThreadCache::Tally(TallyResult& result, CounterOptions options) const {
  result.Reset();
  std::vector<KeyedThread> order = KeyThreads(threads);
  SortByKey(order);
  VoteCounter counter(options, PostCount(order));
  for (const KeyedThread& entry : order) {
    const ThreadRecord& thread = *entry.thread;
    if (!thread.loaded || options.IsBeforeVotingWindow(thread.posts.back().postTime)) continue;
    counter.CountThread(thread, result);
  }
  counter.MoveVotesInto(result);
  GetLocalTime(&result.tallyTime);
}

bool CounterOptions::IsInVotingWindow(const SYSTEMTIME& t) const {
  if (t.wYear != year || t.wMonth != month || t.wDay != day) return false;
  return t.wHour != 0 && (t.wHour != 23 || t.wMinute == 0);
}

bool CounterOptions::CheckNameCount(const std::vector<std::string>& names) const {
  switch (VerdictByCount(*this, DayListApplies(*this), names.size())) {
    case NameCountVerdict::kWithin:
      return true;
    case NameCountVerdict::kOver:
      return false;
    case NameCountVerdict::kCountGroups:
      break;
  }
  std::vector<int32_t> counters(groups.size(), 0);
  for (const std::string& name : names) {
    for (size_t g = 0; g < groups.size(); ++g) {
      const std::vector<std::string>& listed = groups[g].names;
      if (std::find(listed.begin(), listed.end(), name) != listed.end()) ++counters[g];
    }
  }
  return std::none_of(counters.begin(), counters.end(),
                      [this](int32_t counter) { return counter > maxNamesPerVote; });
}
