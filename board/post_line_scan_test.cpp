#include "board/post_line_scan.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;
using Mark = PostLineScan::Mark;
constexpr size_t kNone = PostLineScan::kNone;

// Whether mark begins at `at` of line, read byte for byte.
bool BeginsAt(std::string_view line, size_t at, Mark mark) {
  static const std::string_view kMarks[] = {"[[",   "]]",     "-",        "&lt;&lt;", "&gt;&gt;",
                                            "<br>", "&nbsp;", "\x81\x97", "\x81\x46", "<dd>"};
  if (mark == Mark::kBlank) {
    const char c = line[at];
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  return line.substr(at).starts_with(kMarks[mark]);
}

// Lines of every length up to some 300 bytes, of marks, their pieces and
// plain bytes, so that marks begin and end at every place of a 64-byte word
// and run into the line's end. Some plain bytes share a blank's low four
// bits, or have the top bit set, so that a blank told by its low bits alone
// would show.
std::string RandomLine(std::mt19937& random) {
  static const std::string kPieces[] = {
      "[[",   "]]",   "[",    "]",      "-",     "&lt;&lt;", "&gt;&gt;", "&lt;",
      "&gt;", "&",    ";",    "&nbsp;", "&nbsp", "<br>",     "<br",      "<dd>",
      "<d",   "<",    ">",    "\x81",   "\x97",  "\x46",     "\x81\x97", "\x81\x46",
      " ",    "\t",   "\r",   "\n",     "\0"s,   "a",        "xyz",      "\x93\x8a\x95\x5b",
      "\x01", "\x0b", "\x0c", "\x19",   "\x1a",  "\x2d",     "\x30",     "\x8a",
      "\x8d", "\xa0"};
  std::string line;
  const size_t length = random() % 300;
  while (line.size() < length) line += kPieces[random() % std::size(kPieces)];
  return line;
}

// Every width this processor has, so that a machine with the widest one
// still checks the narrower ones that other machines run.
class PostLineScanTest : public testing::TestWithParam<PostLineScan::Width> {
 protected:
  void SetUp() override {
    if (!PostLineScan::CanScanWith(GetParam())) GTEST_SKIP() << "this processor lacks the width";
  }
};

TEST_P(PostLineScanTest, MarksBeginWhereTheirBytesStand) {
  std::mt19937 random(20060701);
  PostLineScan scan;  // one scan for every line, as a parse keeps it
  for (int round = 0; round < 3000; ++round) {
    // The line stands in a page whose next bytes would complete a mark begun
    // at its end: none of them is read as part of one.
    const std::string text = RandomLine(random);
    const std::string page = text + "[]&lt;&gt;&nbsp<br<dd\x81\x97\x46";
    const std::string_view line = std::string_view(page).substr(0, text.size());
    scan.ScanWith(line, GetParam());
    ASSERT_EQ(scan.line(), line);
    for (int m = 0; m < Mark::kMarkCount; ++m) {
      const Mark mark = static_cast<Mark>(m);
      for (size_t at = 0; at < line.size(); ++at) {
        const bool found = (scan.Bits(mark, at / 64) >> (at % 64)) & 1;
        ASSERT_EQ(found, BeginsAt(line, at, mark))
            << "mark " << m << " at " << at << " of " << line;
      }
      // Next and Last give the first and the last place of a stretch.
      const size_t from = line.empty() ? 0 : random() % (line.size() + 1);
      const size_t to = from + random() % 100;
      size_t next = kNone;
      for (size_t at = from; at < std::min(to, line.size()) && next == kNone; ++at) {
        if (BeginsAt(line, at, mark)) next = at;
      }
      ASSERT_EQ(scan.Next(mark, from, to), next)
          << "mark " << m << " from " << from << " to " << to;
      size_t last = kNone;
      for (size_t at = 0; at < std::min(from, line.size()); ++at) {
        if (BeginsAt(line, at, mark)) last = at;
      }
      ASSERT_EQ(scan.Last(mark, from), last) << "mark " << m << " before " << from;
    }
    for (size_t word = 0; word < scan.Words(); ++word) {
      const size_t inLine = std::min<size_t>(line.size() - word * 64, 64);
      for (int m = 0; m < Mark::kMarkCount; ++m) {
        ASSERT_EQ(inLine == 64 ? 0 : scan.Bits(static_cast<Mark>(m), word) >> inLine, 0u)
            << "no mark past the line's end";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, PostLineScanTest,
                         testing::Values(PostLineScan::Width::kNarrow, PostLineScan::Width::kAvx2,
                                         PostLineScan::Width::kAvx512),
                         [](const testing::TestParamInfo<PostLineScan::Width>& info) {
                           switch (info.param) {
                             case PostLineScan::Width::kNarrow:
                               return std::string("Narrow");
                             case PostLineScan::Width::kAvx2:
                               return std::string("Avx2");
                             case PostLineScan::Width::kAvx512:
                               return std::string("Avx512");
                           }
                           return std::string("Unknown");
                         });

}  // namespace
