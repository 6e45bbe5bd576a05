// The verdict of every post of one count, kept beside its TallyResult so that
// the people who run a count can say why a vote did or did not count.
//
// ThreadCache::Tally fills a VoteAudit when it is given one: it calls Start
// once the threads are in counting order, then Thread for each thread it
// counts and Record for each post of such a thread, in counting order, with
// the verdict as the count decided it. The audit only keeps what it is told:
// it applies no rule of its own. It refers to threads and posts by their
// indexes in the counted cache, which its readers must hand in beside it; it
// holds no pointer into the cache, so it stays valid as long as that cache is
// unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "counting/post_verdict.h"
#include "counting/records.h"

class VoteAudit {
 public:
  // Every thread of the cache, by cache index.
  const std::vector<ThreadVerdict>& Threads() const { return threads_; }
  // Every post of the counted threads, in counting order (skipped threads'
  // posts are not listed: their thread's status says why).
  const std::vector<PostVerdict>& Posts() const { return posts_; }
  // Cache indexes of the threads with posts, in counting order.
  const std::vector<uint32_t>& CountingOrder() const { return order_; }
  // The names of the valid votes as the count numbered them, so that a reader
  // tells names and ballots apart by numbers and never compares their bytes
  // again: within one count, each distinct name has one number (0, 1, ...;
  // the day's listed names first), and the k-th valid vote in counting order
  // names NamesOfValidVote(k), in the order of its post's names. k is below
  // ValidVotes().
  size_t ValidVotes() const { return validNameStart_.empty() ? 0 : validNameStart_.size() - 1; }
  std::span<const uint32_t> NamesOfValidVote(size_t k) const {
    return {validNames_.data() + validNameStart_[k], validNameStart_[k + 1] - validNameStart_[k]};
  }

  // Filled by ThreadCache::Tally. order holds the cache indexes of the threads
  // with posts, earliest key first.
  void Start(const ThreadCache& cache, const std::vector<uint32_t>& order);
  void Thread(uint32_t thread, ThreadStatus status);
  void Record(const PostVerdict& verdict) { posts_.push_back(verdict); }
  // With the Record of each valid verdict: the numbers of its names.
  void RecordNames(std::span<const uint32_t> names) {
    if (validNameStart_.empty()) validNameStart_.push_back(0);
    validNames_.insert(validNames_.end(), names.begin(), names.end());
    validNameStart_.push_back(static_cast<uint32_t>(validNames_.size()));
  }

 private:
  std::vector<ThreadVerdict> threads_;
  std::vector<PostVerdict> posts_;
  std::vector<uint32_t> order_;
  std::vector<uint32_t> validNames_;      // of every valid vote, one after another
  std::vector<uint32_t> validNameStart_;  // where each valid vote's names begin, then their end
};

std::string_view VerdictName(VoteVerdict verdict);       // "valid", "repeated-code", ...
std::string_view TimeFaultName(TimeFault fault);         // "", "before-window", ...
std::string_view ThreadStatusName(ThreadStatus status);  // "counted", "not-loaded", ...
std::string_view NearMissKindName(NearMissKind kind);    // "brackets-without-code", ...
// A sentence for people: why this near miss was not read as a vote.
std::string_view NearMissExplanation(NearMissKind kind);

// The listed names of the day's groups that no vote can ever match (they hold
// "&nbsp;", which a vote's name turns into a blank), as near misses.
std::vector<NearMiss> UnmatchableListNames(const CounterOptions& options);
