/*
 * Holds the estimates that allow a page to be parsed uncounted against what records really take.
 * RoomAdmitting finds the smallest room FitsUncounted accepts, and the record parsed from the same
 * page must not exceed it. The other tests cover pages that must be counted, and the running
 * totals of RecordMeter and RecordBudget.
 */
#include "board/record_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/hostile_pages.h"

namespace {

// Used both for the estimate and for the url of the loaded record; the two must agree, as the
// url's bytes count in RecordBytes.
constexpr size_t kUrlBytes = 60;

// The least that FitsUncounted takes as room for a page: a parse beside the
// next fetch is only sound if its record never needs more.
size_t RoomAdmitting(size_t pageBytes) {
  // Bisection works because a room that is enough stays enough when it grows. A page above 65536 *
  // 18 = 1179648 bytes fits no room, and the search would then end at 2^40.
  size_t low = 0, high = size_t{1} << 40;
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    if (RecordBudget::FitsUncounted(pageBytes, kUrlBytes, mid)) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

std::string LongNames(size_t posts) {
  std::string page;
  for (size_t p = 0; p < posts; ++p) {
    page += "<dt>1 \x81\x46n\x81\x46 2006/07/01(x) 12:00:00<dd>[[AAAAAAAA-BBBBBBBBBBB]] ";
    for (char c : std::string("abcdefgh")) {
      // The letter differs within a post and the number between posts, so no two names are alike.
      page += "&lt;&lt;" + std::string(180, c) + std::to_string(p) + "\x81\x97w&gt;&gt;";
    }
    page += "\n";
  }
  return page;
}

// Pages that store the most per byte a parse takes in: the shortest posts,
// posts of the shortest names, long names, and lines that are all near misses.
TEST(RecordBudget, APageParsedWithoutCountingNeverTakesMoreThanItWasGranted) {
  const struct {
    const char* label;
    std::string page;
  } pages[] = {
      {"the shortest posts",
       [] {
         std::string lines;
         for (int i = 0; i < 20000; ++i) lines += "<dt>[[-]]\n";
         return lines;
       }()},
      {"bare posts that keep a walk going", hostile::PageWriter::Page({20000, 0})},
      {"no line feed at the end", "<dt>[[-]]\n<dt>[[-]]"},
      {"posts of short names", hostile::PageWriter::Page({300, 40})},
      {"one post of the most names", hostile::PageWriter::Page({1, 40000})},
      {"long names", LongNames(200)},
      {"near misses", std::string(20000, 'x') + "\n" +
                          [] {
                            std::string lines;
                            for (int i = 0; i < 5000; ++i)
                              lines += "<dt>" + std::to_string(i) + " [[ab]] x\n";
                            return lines;
                          }()},
  };
  for (const auto& c : pages) {
    SCOPED_TRACE(c.label);
    ThreadRecord record;
    record.LoadFromBody(std::string(kUrlBytes, 'u').c_str(), c.page, LocalTimeNow);
    EXPECT_LE(RecordBytes(record), RoomAdmitting(c.page.size()));
    EXPECT_GT(RecordBytes(record), sizeof(ThreadRecord));
  }
}

TEST(RecordBudget, APageThatMayHoldTooManyNamesIsAlwaysCounted) {
  const size_t enough = hostile::PageWriter::Page({1, kMaxNamesPerPost + 1}).size();
  // With unlimited room only the length rule can refuse: 65537 names of at least 18 bytes pass
  // 1179648.
  EXPECT_FALSE(RecordBudget::FitsUncounted(enough, kUrlBytes, SIZE_MAX));
  EXPECT_TRUE(RecordBudget::FitsUncounted(300 << 10, kUrlBytes, kMaxCacheRecordBytes));
}

TEST(RecordBudget, TheMeterCountsWhatIsAppendedAsAFreshCountDoes) {
  ThreadRecord record;
  RecordMeter meter(record);
  EXPECT_EQ(meter.Bytes(), RecordBytes(record));
  record.ParsePage(hostile::PageWriter::Page({50, 20}));
  EXPECT_EQ(meter.Bytes(), RecordBytes(record));
  record.ParsePage(LongNames(3));
  EXPECT_EQ(meter.Bytes(), RecordBytes(record));

  const std::vector<ThreadRecord> threads(2, record);  // copies hold no slack
  // Measured on a copy, because record itself may hold vector slack that the copies in threads
  // lack.
  const size_t each = RecordBytes(threads[0]);
  RecordBudget budget(threads);
  EXPECT_EQ(budget.Left(), kMaxCacheRecordBytes - 2 * each);
  budget.Replaced(each, 0);
  EXPECT_EQ(budget.Left(), kMaxCacheRecordBytes - each);
  // Use now exceeds the cap by one record, so Left must stop at 0 instead of wrapping around.
  budget.Replaced(0, kMaxCacheRecordBytes);
  EXPECT_EQ(budget.Left(), 0u);
}

}  // namespace
