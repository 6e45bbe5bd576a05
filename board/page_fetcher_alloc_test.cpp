// A fetch whose receive buffer cannot grow: the allocation failure must not
// unwind through libcurl, the fetch fails with its cause, and nothing it
// opened stays open. The failure is injected by replacing operator new for
// this test program only, and only on the thread that asks for it, so the
// test server's own allocations go on.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/fetch_job_scope.h"
#include "board/page_fetcher.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stdout_capture.h"

namespace {

thread_local bool t_failLargeAllocations = false;
constexpr size_t kLargeAllocation = size_t{256} << 10;

// Makes every allocation of kLargeAllocation or more on this thread fail while alive.
class FailLargeAllocations {
 public:
  FailLargeAllocations() { t_failLargeAllocations = true; }
  ~FailLargeAllocations() { t_failLargeAllocations = false; }
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace

void* operator new(size_t size) {
  if (t_failLargeAllocations && size >= kLargeAllocation) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}

namespace {

size_t OpenDescriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// The count once it has held still for 200 ms (at most 5 s): the test
// server closes its end of a finished connection a little later.
size_t SettledDescriptors() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  size_t count = OpenDescriptors();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const size_t now = OpenDescriptors();
    if (now == count) break;
    count = now;
  }
  return count;
}

std::vector<FetchFailure> g_failures;
void RecordFailure(const FetchFailure& failure) {
  g_failures.push_back(failure);
}

TEST(PageFetcherAllocationTest, FailedGrowthFailsTheFetchAndLeavesNothingOpen) {
  const std::string page(4 << 20, 'a');
  LoopbackServer server;
  server.server().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "application/octet-stream");
  });
  server.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("small\n", "application/octet-stream");
  });
  server.Start();
  const std::string big = server.Url("/big");
  const std::string small = server.Url("/small");
  std::vector<std::string> warmUp;
  ASSERT_TRUE(FetchPageLines(small.c_str(), warmUp, nullptr));  // libcurl's own set-up

  SetFetchFailureObserver(&RecordFailure);
  const size_t before = SettledDescriptors();
  for (const bool inJob : {false, true}) {
    SCOPED_TRACE(inJob ? "inside a job scope" : "without a scope");
    std::optional<FetchJobScope> job;
    if (inJob) job.emplace();
    for (int i = 0; i < 5; ++i) {
      std::vector<std::string> lines{"held"};
      StdoutCapture quiet;
      bool ok = true;
      {
        const FailLargeAllocations failing;
        ok = FetchPageLines(big.c_str(), lines, nullptr);
      }
      quiet.Finish();
      EXPECT_FALSE(ok);
      EXPECT_EQ(lines, std::vector<std::string>{"held"});
    }
    // The kept connection still serves the job.
    std::vector<std::string> lines;
    StdoutCapture quiet;
    EXPECT_TRUE(FetchPageLines(small.c_str(), lines, nullptr));
    quiet.Finish();
    EXPECT_EQ(lines, std::vector<std::string>{"small"});
  }
  SetFetchFailureObserver(nullptr);
  // The test server's ends of the closed connections live in this process
  // too; it closes them once it sees the client gone.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (OpenDescriptors() > before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(OpenDescriptors(), before);
  ASSERT_EQ(g_failures.size(), 10u);
  for (const FetchFailure& failure : g_failures)
    EXPECT_EQ(failure.cause, "out of memory while receiving the page");
}

}  // namespace
