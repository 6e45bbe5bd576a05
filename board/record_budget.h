// The memory a reload may spend on the thread cache's records, whatever the
// board serves.
//
// The fetcher caps a page at kMaxPageBytes, but a page's posts can take many
// times its bytes (a post of a million short names, a page of 262 143 bare
// posts), and a board can list any number of threads. Two bounds hold that in
// check for every reload: the records of the whole cache stay within
// kMaxCacheRecordBytes, and no post line holds more than kMaxNamesPerPost
// names. A page that would pass either is refused as a page above the size
// cap is: its fetch fails with the reason, so a thread new to the cache fails
// the reload and a cached one keeps its posts. A board's real pages stay far
// inside both: a day of 50 threads of 1000 posts takes some 10 MiB.
#pragma once

#include <cstddef>
#include <vector>

#include "counting/records.h"

inline constexpr size_t kMaxCacheRecordBytes = size_t{64} << 20;
// Name texts on one post line, repeats counted.
inline constexpr size_t kMaxNamesPerPost = size_t{1} << 16;

// The bytes a record holds: itself and everything it owns on the heap, vector
// slack included, as the standard library allocates them.
size_t RecordBytes(const ThreadRecord& thread);

// Follows the bytes of one record while a parse appends to it, counting each
// post and near miss once, when it comes.
class RecordMeter {
 public:
  explicit RecordMeter(const ThreadRecord& thread) : thread_(thread) {}
  // The record's bytes as it stands, as RecordBytes counts them.
  size_t Bytes();

 private:
  const ThreadRecord& thread_;
  size_t postsCounted_ = 0;
  size_t postHeapBytes_ = 0;
  size_t nearMissesCounted_ = 0;
  size_t nearMissHeapBytes_ = 0;
};

// The cache's records against kMaxCacheRecordBytes during one reload.
class RecordBudget {
 public:
  // Starts from the records already in the cache.
  explicit RecordBudget(const std::vector<ThreadRecord>& threads);

  // What one more record may take beside those of the cache.
  size_t Left() const { return used_ < kMaxCacheRecordBytes ? kMaxCacheRecordBytes - used_ : 0; }
  // A record of `before` bytes (0: none, a thread new to the cache) now takes
  // `after`.
  void Replaced(size_t before, size_t after) { used_ = used_ - before + after; }

  // Whether a page of pageBytes for the thread at a url of urlBytes can be
  // parsed without counting: it is too short to hold a post of more than
  // kMaxNamesPerPost names, and the most its record can take fits in left.
  static bool FitsUncounted(size_t pageBytes, size_t urlBytes, size_t left);
  // The most the record of such a page can take.
  static size_t MostUncounted(size_t pageBytes, size_t urlBytes);

 private:
  size_t used_ = 0;
};
