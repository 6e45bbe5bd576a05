// The verdict of one post as the count decides it, and the fate of one thread.
// ThreadCache::Tally settles each of them once, at the moment it applies its
// rules; every output that explains the count reads these records and never
// applies a rule again.
#pragma once

#include <cstdint>

enum class VoteVerdict : uint8_t {
  kValid,
  kRepeatedCode,
  kInvalidTime,
  kTooManyNames,
  kThreadSkipped,  // the whole thread took no part in the count
};

// Why a post lies outside the voting window. kUnconvertible: the thread's last
// post whose stamp the local-time conversion rejects, which the count takes
// as outside the window.
enum class TimeFault : uint8_t { kNone, kBeforeWindow, kAfterWindow, kOtherDay, kUnconvertible };

enum class ThreadStatus : uint8_t {
  kCounted,
  kNotLoaded,
  kNoPosts,
  kBeforeWindow,  // its last post lies before 01:00:00 of the contest date
};

// For kTooManyNames: the vote carried more names than the limit in all (no
// list applies).
inline constexpr int32_t kOverTotal = -1;
inline constexpr uint32_t kNoPost = UINT32_MAX;

struct PostVerdict {
  uint32_t thread = 0;  // index in the cache's threads
  uint32_t post = 0;    // index in that thread's posts
  VoteVerdict verdict = VoteVerdict::kValid;
  TimeFault timeFault = TimeFault::kNone;  // for kInvalidTime
  int32_t overGroup = kOverTotal;          // for kTooManyNames: the first group over, or kOverTotal
  uint32_t firstThread = kNoPost;          // for kRepeatedCode: the post that used the code first
  uint32_t firstPost = kNoPost;
};

struct ThreadVerdict {
  ThreadStatus status = ThreadStatus::kNoPosts;
  int32_t countOrder = -1;  // position in counting order; -1 for threads without posts
};
