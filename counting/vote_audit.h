// The verdict of every post of one count, kept beside its TallyResult so that
// the people who run a count can say why a vote did or did not count.
//
// ThreadCache::Tally fills a VoteAudit when it is given one: it calls Start
// once the threads are in counting order, then Thread for each thread it
// counts and Post for each post of such a thread, in counting order. The
// audit refers to threads and posts by their indexes in the counted cache,
// which its readers must hand in beside it; it holds no pointer into the
// cache, so it stays valid as long as that cache is unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "counting/records.h"

enum class VoteVerdict : uint8_t {
  kValid,
  kRepeatedCode,
  kInvalidTime,
  kTooManyNames,
  kThreadSkipped,  // the whole thread took no part in the count
};

// kUnconvertible: the thread's last post whose stamp the local-time conversion
// rejects, which the count takes as outside the window.
enum class TimeFault : uint8_t { kNone, kBeforeWindow, kAfterWindow, kOtherDay, kUnconvertible };

enum class ThreadStatus : uint8_t {
  kCounted,
  kNotLoaded,
  kNoPosts,
  kBeforeWindow,  // its last post lies before 01:00:00 of the contest date
};

// kOverTotal: the vote carried more names than the limit in all (no list applies).
inline constexpr int32_t kOverTotal = -1;
inline constexpr uint32_t kNoPost = UINT32_MAX;

struct PostVerdict {
  uint32_t thread = 0;  // index in the cache's threads
  uint32_t post = 0;    // index in that thread's posts
  VoteVerdict verdict = VoteVerdict::kValid;
  TimeFault timeFault = TimeFault::kNone;  // for kInvalidTime
  int32_t overGroup = kOverTotal;          // for kTooManyNames: the group index, or kOverTotal
  uint32_t firstThread = kNoPost;          // for kRepeatedCode: the post that used the code first
  uint32_t firstPost = kNoPost;
};

struct ThreadVerdict {
  ThreadStatus status = ThreadStatus::kNoPosts;
  int32_t countOrder = -1;  // position in counting order; -1 for threads without posts
};

class VoteAudit {
 public:
  // Every thread of the cache, by cache index.
  const std::vector<ThreadVerdict>& Threads() const { return threads_; }
  // Every post of the counted threads, in counting order (skipped threads'
  // posts are not listed: their thread's status says why).
  const std::vector<PostVerdict>& Posts() const { return posts_; }
  // Cache indexes of the threads with posts, in counting order.
  const std::vector<uint32_t>& CountingOrder() const { return order_; }

  // Filled by ThreadCache::Tally. order holds the cache indexes of the threads
  // with posts, earliest key first; options are the count's own, and Post
  // reads their groups, so they stay alive and unchanged until the count's
  // last Post (the audit keeps no copy of a list that may be long).
  void Start(const ThreadCache& cache, const std::vector<uint32_t>& order,
             const CounterOptions& options);
  void Thread(uint32_t thread, ThreadStatus status);
  // seenAt, for kRepeatedCode: how many distinct codes the count met before
  // the first use of this one (every other verdict meets a new code).
  void Post(uint32_t thread, uint32_t post, const PostRecord& record, VoteVerdict verdict,
            uint32_t seenAt);

 private:
  TimeFault TimeFaultOf(const SYSTEMTIME& t) const;
  int32_t GroupOver(const NameList& names) const;

  std::vector<ThreadVerdict> threads_;
  std::vector<PostVerdict> posts_;
  std::vector<uint32_t> order_;
  std::vector<uint64_t> firstUses_;  // (thread, post) of each distinct code, in the order met
  int32_t year_ = 0, month_ = 0, day_ = 0, limit_ = 0;
  bool listApplies_ = false;
  const std::vector<NameGroup>* groups_ = nullptr;  // the count's, during the count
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
