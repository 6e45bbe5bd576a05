// The kilobyte counter a fetch prints while the body arrives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "board/fetch_job_scope.h"
#include "board/page_fetcher.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"
#include "tests/support/page_fetches.h"
#include "tests/support/raw_answer_server.h"

namespace page_fetcher_test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// ---- Kilobyte counter ----

TEST_F(PageFetcherTest, CounterShowsReceivedKilobytesRoundedHalfUp) {
  struct Case {
    long bytes;
    const char* printed;
  };
  const Case cases[] = {
      {0, "  0K\b\b\b\b"},          {511, "  0K\b\b\b\b"},     {512, "  1K\b\b\b\b"},
      {10240, " 10K\b\b\b\b"},      {1023487, "999K\b\b\b\b"}, {1023488, "1000K\b\b\b\b"},
      {10485247, "10239K\b\b\b\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    StdoutCapture capture;
    const int result = PrintProgress(nullptr, 0, c.bytes, 0, 0);
    EXPECT_EQ(capture.Finish(), c.printed);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(PageFetcherTest, FetchPrintsOnlyCounterFieldsEndingAtTheBodySize) {
  struct Case {
    size_t bytes;
    int lastCount;
  };
  const Case cases[] = {{0, 0}, {1535, 1}, {1536, 2}, {300 * 1024 + 511, 300}};
  LoopbackServer server;
  server.server().Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    // A type the test server does not compress, so the body's size is what
    // comes over the wire.
    res.set_content(std::string(std::stoul(req.matches[1]), 'k'), "application/octet-stream");
  });
  server.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Lines lines;
    const FetchOutcome outcome = Fetch(env_, server.Url("/size/" + std::to_string(c.bytes)), lines);
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.printed.starts_with(CounterField(0)));
    const std::optional<std::vector<int>> counts = CounterValues(outcome.printed);
    ASSERT_TRUE(counts) << outcome.printed;
    EXPECT_EQ(counts->back(), c.lastCount);
    EXPECT_TRUE(std::is_sorted(counts->begin(), counts->end()));
  }
}

}  // namespace
}  // namespace page_fetcher_test
