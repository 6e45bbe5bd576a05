#include "board/record_budget.h"

#include <string>

namespace {

// The shortest name text a parse takes: "&lt;&lt;", "＠" and "&gt;&gt;".
constexpr size_t kShortestNameTextBytes = 18;
// The most a parse can store for one byte of page, rounded up. The shortest
// line that gives a post, "<dt>[[-]]", takes 9 bytes and costs at most two
// PostRecords and two PosterFeatures (the vectors' slack), its code held in
// the record. A name takes at least kShortestNameTextBytes of page and, when
// its post's names pass the record's own bytes, a length byte and at most its
// page text less the markers (14 bytes) in the names' block, which grows at
// most twofold: under two bytes for each of its page.
constexpr size_t kPostBytesPerPageByte =
    (2 * sizeof(PostRecord) + 2 * sizeof(PosterFeatures) + 8) / 9;
constexpr size_t kNameBytesPerPageByte = 2;
constexpr size_t kRecordBytesPerPageByte = kPostBytesPerPageByte + kNameBytesPerPageByte;
// Near misses are kept up to kMaxNearMissesPerKind of each kind.
constexpr size_t kNearMissKinds = static_cast<size_t>(NearMissKind::kUnmatchableListName) + 1;
constexpr size_t kMostNearMissBytes =
    kNearMissKinds * kMaxNearMissesPerKind * (2 * sizeof(NearMiss) + kNearMissExcerptBytes + 1);

size_t HeapBytes(const std::string& text) {
  static const size_t inPlace = std::string().capacity();
  return text.capacity() > inPlace ? text.capacity() + 1 : 0;
}

size_t PostHeapBytes(const PostRecord& post) {
  return post.names.HeapBytes();
}

}  // namespace

size_t RecordMeter::Bytes() {
  for (; postsCounted_ < thread_.posts.size(); ++postsCounted_) {
    postHeapBytes_ += PostHeapBytes(thread_.posts[postsCounted_]);
  }
  for (; nearMissesCounted_ < thread_.nearMisses.size(); ++nearMissesCounted_) {
    nearMissHeapBytes_ += HeapBytes(thread_.nearMisses[nearMissesCounted_].excerpt);
  }
  return sizeof(ThreadRecord) + HeapBytes(thread_.url) +
         thread_.posts.capacity() * sizeof(PostRecord) + postHeapBytes_ +
         thread_.nearMisses.capacity() * sizeof(NearMiss) + nearMissHeapBytes_ +
         thread_.posters.capacity() * sizeof(PosterFeatures) +
         thread_.chatterSeconds.capacity() * sizeof(int32_t);
}

size_t RecordBytes(const ThreadRecord& thread) {
  return RecordMeter(thread).Bytes();
}

RecordBudget::RecordBudget(const std::vector<ThreadRecord>& threads) {
  for (const ThreadRecord& thread : threads) used_ += RecordBytes(thread);
}

size_t RecordBudget::MostUncounted(size_t pageBytes, size_t urlBytes) {
  return sizeof(ThreadRecord) + urlBytes + 1 + kMostNearMissBytes +
         pageBytes * kRecordBytesPerPageByte;
}

bool RecordBudget::FitsUncounted(size_t pageBytes, size_t urlBytes, size_t left) {
  if (pageBytes > kMaxNamesPerPost * kShortestNameTextBytes) return false;
  return MostUncounted(pageBytes, urlBytes) <= left;
}
