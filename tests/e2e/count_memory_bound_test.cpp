// velmora-count against a loopback board that serves what would make a
// reload's records grow without end: a post of very many names, twelve threads
// of them, pages of as many posts as the fetcher lets through. The page that
// meets a bound fails with its reason, the reload fails and keeps the old
// ranklist, and the process stays under 256 MiB; a day within the bounds
// counts as ever.

#include <gtest/gtest.h>

#include <fstream>

#include "board/record_budget.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/hostile_pages.h"
#include "tests/support/test_directory.h"
#include "tools/ranklist-check/ranklist_check.h"

using namespace std::chrono_literals;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;  // the sanitizers' shadow memory counts too
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

constexpr long kPeakBoundKiB = 256 * 1024;
constexpr const char* kOldPage = "<html>the last good ranklist</html>\n";
const std::string kTooManyNames = "a post names more than 65536 characters";
const std::string kPastTheBudget = "its posts would take the thread cache past 64 MiB";

struct BoundCase {
  const char* label;
  size_t threads;
  hostile::PageShape page;
  int exitCode;
  std::string refusal;  // the cause of the refused page; empty: none is refused
};

TEST(CountMemoryBound, APagePastABoundFailsTheReloadAndThePeakStaysBounded) {
  const BoundCase cases[] = {
      {"one post of 1 401 014 names (31 MiB)", 1, {1, 1401014}, 1, kTooManyNames},
      {"twelve threads of such a post", 12, {1, 1401014}, 1, kTooManyNames},
      {"twelve threads of 21 posts of 65 536 names", 12, {21, kMaxNamesPerPost}, 1, kPastTheBudget},
      {"twelve threads of 262 144 posts", 12, {size_t{1} << 18, 0}, 1, kPastTheBudget},
      {"three threads of 200 posts of 8 names", 3, {200, 8}, 0, ""},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    hostile::Board board(c.threads, c.page);
    TestDirectory dir("memory-bound");
    const std::string output = (dir / "ranklist.html").string();
    std::ofstream(output, std::ios::binary) << kOldPage;

    ChildProcess count(VELMORA_COUNT,
                       {"--date", "2006/07/01", "--no-name-list", "--board", board.Url(),
                        "--name-list-site", board.Url() + "/", "--output", output},
                       ChildOptions::CapturingStderr());
    count.ReadAll(300s);
    EXPECT_EQ(count.Wait(30s), c.exitCode);
    const std::string errors = count.StderrText();
    if (kMeasuresMemory) {
      EXPECT_LT(count.maxResidentKiB(), kPeakBoundKiB)
          << "peak " << count.maxResidentKiB() / 1024 << " MiB";
    }
    if (!c.refusal.empty()) {
      EXPECT_NE(errors.find("/test/read.cgi/vote/"), std::string::npos) << errors;
      EXPECT_NE(errors.find(": " + c.refusal + "\n"), std::string::npos) << errors;
      EXPECT_EQ(ReadFileText(output), kOldPage);
      continue;
    }
    // Within the bounds: 200 valid votes, their codes repeated by the two
    // threads after the first.
    VoteCounts counted;
    std::string error;
    ASSERT_TRUE(ReadRanklist(output, &counted, &error)) << error;
    EXPECT_EQ(counted.totalVotes, 600);
    EXPECT_EQ(counted.repeatedCodeVotes, 400);
    EXPECT_EQ(counted.validVotes, 200);
    EXPECT_EQ(counted.votesByName.size(), 1600u);
  }
}

}  // namespace
