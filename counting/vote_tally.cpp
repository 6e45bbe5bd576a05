// The count of the cached votes and its three rules: a code counts once, a vote
// lies in the voting window, a vote keeps within the names limit.
//
// The count runs on the dialog's thread over tens of thousands of votes a day,
// so each vote costs a few hash look-ups and no allocation: the seen codes and
// the names met are open-addressing tables that refer into the cache, which
// the count only reads and which outlives it. The groups of the day's names
// are looked up once per count, and the votes per name move into the ordered
// map at the end.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "counting/name_table.h"
#include "counting/rank_order.h"
#include "counting/records.h"
#include "counting/seen_codes.h"
#include "counting/vote_audit.h"
#include "counting/voting_window.h"

namespace {

using tally::NameTable;
using tally::SeenCodes;

// A thread that takes part in the count, with the seconds of its last post.
struct KeyedThread {
  int64_t key;
  const ThreadRecord* thread;
  bool keyConverted;  // false when the last post's stamp could not be converted
};

// A page can spell any date, and some have no seconds (mktime fails on them,
// such as the second before the epoch). Such a thread sorts before every
// other (no converted time comes near this key), and its last post counts as
// outside the voting window: a stamp the count cannot place never decides a
// code's fate by luck, and never stops the count.
constexpr int64_t kUnconvertibleKey = INT64_MIN;

KeyedThread KeyOf(const ThreadRecord& thread) {
  try {
    return {SystemTimeToSeconds(thread.posts.back().postTime), &thread, true};
  } catch (const std::invalid_argument&) {
    return {kUnconvertibleKey, &thread, false};
  }
}

// The threads that have posts, in cache order, with their keys.
std::vector<KeyedThread> KeyThreads(const std::vector<ThreadRecord>& threads) {
  std::vector<KeyedThread> keyed;
  keyed.reserve(threads.size());
  for (const ThreadRecord& thread : threads) {
    if (!thread.posts.empty()) keyed.push_back(KeyOf(thread));
  }
  return keyed;
}

// Earliest key first, in the order of this exchange procedure: each position
// in turn is exchanged with every later entry whose key is strictly smaller.
// The procedure decides the order of threads with equal keys, and with it
// which of two posts with one code counts; a stable sort does not reproduce
// it. It is the ranking's procedure with the comparison turned round, so the
// ranking's O(n log n) form gives its order: each key becomes the negated rank
// of its value among the distinct keys (the procedure only compares keys).
void SortByKey(std::vector<KeyedThread>& order) {
  std::vector<int64_t> distinct;
  distinct.reserve(order.size());
  for (const KeyedThread& entry : order) distinct.push_back(entry.key);
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<int32_t> votes;
  votes.reserve(order.size());
  for (const KeyedThread& entry : order) {
    const auto rank =
        std::lower_bound(distinct.begin(), distinct.end(), entry.key) - distinct.begin();
    votes.push_back(-static_cast<int32_t>(rank));
  }
  std::vector<KeyedThread> sorted;
  sorted.reserve(order.size());
  for (const std::size_t index : RankOrder(votes)) sorted.push_back(order[index]);
  order = std::move(sorted);
}

size_t PostCount(const std::vector<KeyedThread>& order) {
  size_t count = 0;
  for (const KeyedThread& entry : order) count += entry.thread->posts.size();
  return count;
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

// Applies the three rules to the posts of one count, in the order they come,
// and settles each post's verdict as it applies them: the verdict it hands to
// the audit is the one that moved the counters.
class VoteCounter {
 public:
  VoteCounter(const CounterOptions& options, size_t postCount, VoteAudit* audit)
      : options_(options), audit_(audit), seenCodes_(postCount), names_(ListedGroups(options)) {
    if (audit_) firstUses_.reserve(postCount);
  }

  // The posts lie scattered in memory, so their reads are started ahead of
  // their turn: the bytes of a post's code and its list of names 2 * kAhead
  // posts ahead, its code's slot in the seen codes and its names' bytes kAhead
  // posts ahead. The reads then overlap instead of following one another.
  // When lastOutOfWindow is set, the thread's last post counts as outside the
  // voting window whatever its stamp says.
  void CountThread(const ThreadRecord& thread, uint32_t threadIndex, bool lastOutOfWindow,
                   TallyResult& result) {
    const std::vector<PostRecord>& posts = thread.posts;
    outOfWindow_ = lastOutOfWindow ? &posts.back() : nullptr;
    const size_t count = posts.size();
    result.totalVotes += static_cast<int32_t>(count);
    for (size_t i = 0; i < std::min(count, 2 * kAhead); ++i) FetchStorage(posts[i]);
    for (size_t i = 0; i < std::min(count, kAhead); ++i) Prepare(posts[i], i);
    PostVerdict verdict;
    verdict.thread = threadIndex;
    for (size_t i = 0; i < count; ++i) {
      if (i + 2 * kAhead < count) FetchStorage(posts[i + 2 * kAhead]);
      if (i + kAhead < count) Prepare(posts[i + kAhead], i + kAhead);
      verdict.post = static_cast<uint32_t>(i);
      CountPost(posts[i], codeHashes_[i % kRing], verdict, result);
      if (audit_) Record(verdict);
    }
  }

  void CopyVotesInto(TallyResult& result) const { names_.CopyInto(result.votesByName); }

 private:
  static constexpr size_t kAhead = 8;
  static constexpr size_t kRing = 16;  // more than kAhead hashes in flight

  static void FetchStorage(const PostRecord& post) {
    __builtin_prefetch(post.code.data());
    __builtin_prefetch(post.names.data());
  }

  // Hashes the code of post number i and starts the reads it will need.
  void Prepare(const PostRecord& post, size_t i) {
    const uint64_t hash = seenCodes_.Hash(post.code);
    codeHashes_[i % kRing] = hash;
    seenCodes_.Prefetch(hash);
    for (const std::string_view name : post.names) __builtin_prefetch(name.data());
  }

  static const std::vector<NameGroup>& ListedGroups(const CounterOptions& options) {
    static const std::vector<NameGroup> kNoGroups;
    return DayListApplies(options) ? options.groups : kNoGroups;
  }

  // Sets the verdict's decision and its reason; the first rule that rejects
  // the post decides.
  void CountPost(const PostRecord& post, uint64_t codeHash, PostVerdict& verdict,
                 TallyResult& result) {
    verdict.timeFault = TimeFault::kNone;
    verdict.overGroup = kOverTotal;
    if (!seenCodes_.Insert(post.code, codeHash, &seenAt_)) {
      ++result.repeatedCodeVotes;
      verdict.verdict = VoteVerdict::kRepeatedCode;
      return;
    }
    const TimeFault fault = &post == outOfWindow_ ? TimeFault::kUnconvertible
                                                  : options_.VotingWindowFault(post.postTime);
    if (fault != TimeFault::kNone) {
      ++result.invalidTimeVotes;
      verdict.verdict = VoteVerdict::kInvalidTime;
      verdict.timeFault = fault;
      return;
    }
    if (!options_.CheckNameCount(post.names, names_, &verdict.overGroup)) {
      ++result.tooManyNamesVotes;
      verdict.verdict = VoteVerdict::kTooManyNames;
      return;
    }
    names_.AddVote(names_.Looked());
    ++result.validVotes;
    verdict.verdict = VoteVerdict::kValid;
  }

  // Hands the verdict to the audit with the first use of a repeated code;
  // every other verdict is a code's first use. A valid vote's names go with
  // it, as the entries the name table just gave them.
  void Record(PostVerdict verdict) {
    if (verdict.verdict == VoteVerdict::kValid) audit_->RecordNames(names_.Looked());
    if (verdict.verdict == VoteVerdict::kRepeatedCode) {
      const uint64_t first = firstUses_[seenAt_];
      verdict.firstThread = static_cast<uint32_t>(first >> 32);
      verdict.firstPost = static_cast<uint32_t>(first);
    } else {
      firstUses_.push_back(static_cast<uint64_t>(verdict.thread) << 32 | verdict.post);
    }
    audit_->Record(verdict);
  }

  const CounterOptions& options_;
  VoteAudit* const audit_;  // none unless the caller asked for the verdicts
  SeenCodes seenCodes_;
  NameTable names_;
  uint64_t codeHashes_[kRing];
  const PostRecord* outOfWindow_ = nullptr;
  uint32_t seenAt_ = 0;  // of the last repeated code: how many codes came before its first use
  std::vector<uint64_t> firstUses_;  // (thread, post) of each code's first use, when audited
};

// The audit learns the counting order and then the fate of each thread.
void StartAudit(VoteAudit& audit, const ThreadCache& cache, const std::vector<KeyedThread>& order) {
  std::vector<uint32_t> indexes;
  indexes.reserve(order.size());
  for (const KeyedThread& entry : order) {
    indexes.push_back(static_cast<uint32_t>(entry.thread - cache.threads.data()));
  }
  audit.Start(cache, indexes);
}

ThreadStatus StatusOf(const ThreadRecord& thread, const CounterOptions& options) {
  if (!thread.loaded) return ThreadStatus::kNotLoaded;
  if (options.IsBeforeVotingWindow(thread.posts.back().postTime))
    return ThreadStatus::kBeforeWindow;
  return ThreadStatus::kCounted;
}

}  // namespace

void ThreadCache::Tally(TallyResult& result, const CounterOptions& options, const LocalClock& clock,
                        VoteAudit* audit) const {
  result.Reset();
  std::vector<KeyedThread> order = KeyThreads(threads);
  SortByKey(order);
  if (audit) StartAudit(*audit, *this, order);
  VoteCounter counter(options, PostCount(order), audit);
  for (const KeyedThread& entry : order) {
    const ThreadRecord& thread = *entry.thread;
    const uint32_t index = static_cast<uint32_t>(entry.thread - threads.data());
    const ThreadStatus status = StatusOf(thread, options);
    if (audit) audit->Thread(index, status);
    if (status != ThreadStatus::kCounted) continue;
    counter.CountThread(thread, index, !entry.keyConverted, result);
  }
  counter.CopyVotesInto(result);
  result.tallyTime = clock();
}

bool CounterOptions::IsInVotingWindow(const SYSTEMTIME& t) const {
  return VotingWindowFault(t) == TimeFault::kNone;
}

TimeFault CounterOptions::VotingWindowFault(const SYSTEMTIME& t) const {
  if (t.wYear != year || t.wMonth != month || t.wDay != day) return TimeFault::kOtherDay;
  if (IsBeforeVotingWindowOpens(t.wHour)) return TimeFault::kBeforeWindow;
  if (IsAtOrAfterVotingWindowEnd(t.wHour, t.wMinute)) return TimeFault::kAfterWindow;
  return TimeFault::kNone;
}

bool CounterOptions::CheckNameCount(const NameList& names) const {
  static const std::vector<NameGroup> kNoGroups;
  NameTable table(DayListApplies(*this) ? groups : kNoGroups);
  int32_t overGroup = kOverTotal;
  return CheckNameCount(names, table, &overGroup);
}

bool CounterOptions::CheckNameCount(const NameList& names, NameTable& table,
                                    int32_t* overGroup) const {
  const bool listApplies = DayListApplies(*this);
  switch (VerdictByCount(*this, listApplies, names.size())) {
    case NameCountVerdict::kWithin:
      table.Look(names);
      return true;
    case NameCountVerdict::kOver:
      // With the list, only a negative limit gets here: the first group goes over.
      *overGroup = listApplies ? 0 : kOverTotal;
      return false;
    case NameCountVerdict::kCountGroups:
      break;
  }
  const int32_t over = table.FirstGroupOver(table.Look(names), maxNamesPerVote);
  if (over < 0) return true;
  *overGroup = over;
  return false;
}

bool DayListApplies(const CounterOptions& options) {
  return options.nameListLoaded && options.nameListMonth == options.month &&
         options.nameListDay == options.day && options.useNameList;
}
