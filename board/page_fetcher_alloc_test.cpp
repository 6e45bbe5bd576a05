// A fetch whose receive buffer cannot grow: the allocation failure must not
// unwind through libcurl, the fetch fails with its cause, and nothing it
// opened stays open. The failure is injected by replacing operator new for
// this test program only, and only on the thread that asks for it, so the
// test server's own allocations go on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "board/fetch_job_scope.h"
#include "board/page_fetcher.h"
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"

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

// Kept out of line: inlined into this file's callers, GCC takes the free of
// what this operator new gave for a mismatched deallocation.
[[gnu::noinline]] void* operator new(size_t size) {
  if (t_failLargeAllocations && size >= kLargeAllocation) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}

namespace {

// The inodes of the sockets the kernel lists (TCP, TCP6, Unix), less those whose
// local end is on serverPort: the test server's listener and its connections.
std::set<std::string> ClientSocketInodes(int serverPort) {
  std::set<std::string> inodes;
  std::string line;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream tcp(table);
    std::getline(tcp, line);  // the heading
    while (std::getline(tcp, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      if (colon == std::string::npos ||
          std::stoi(local.substr(colon + 1), nullptr, 16) != serverPort)
        inodes.insert(inode);
    }
  }
  std::ifstream unixTable("/proc/net/unix");
  std::getline(unixTable, line);
  while (std::getline(unixTable, line)) {
    std::istringstream fields(line);
    std::string num, refCount, protocol, flags, type, state, inode;
    fields >> num >> refCount >> protocol >> flags >> type >> state >> inode;
    inodes.insert(inode);
  }
  return inodes;
}

// The descriptors open in this process, less the test server's sockets: it
// closes those on its own thread when it sees a client gone, and one that it
// is closing has left the kernel's tables already.
size_t ClientDescriptors(int serverPort) {
  const std::set<std::string> clientSockets = ClientSocketInodes(serverPort);
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("socket:[") &&
        clientSockets.count(target.substr(8, target.size() - 9)) == 0)
      continue;
    ++count;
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
  Env env;
  std::vector<std::string> warmUp;
  ASSERT_TRUE(FetchPageLines(env, small.c_str(), warmUp, nullptr));  // libcurl's own set-up

  SetFetchFailureObserver(&RecordFailure);
  const size_t before = ClientDescriptors(server.port());
  for (const bool inJob : {false, true}) {
    SCOPED_TRACE(inJob ? "inside a job scope" : "without a scope");
    std::optional<FetchJobScope> job;
    if (inJob) job.emplace(env);
    for (int i = 0; i < 5; ++i) {
      std::vector<std::string> lines{"held"};
      StdoutCapture quiet;
      bool ok = true;
      {
        const FailLargeAllocations failing;
        ok = FetchPageLines(env, big.c_str(), lines, nullptr);
      }
      EndFailedStep();
      quiet.Finish();
      EXPECT_FALSE(ok);
      EXPECT_EQ(lines, std::vector<std::string>{"held"});
    }
    // The kept connection still serves the job.
    std::vector<std::string> lines;
    StdoutCapture quiet;
    EXPECT_TRUE(FetchPageLines(env, small.c_str(), lines, nullptr));
    quiet.Finish();
    EXPECT_EQ(lines, std::vector<std::string>{"small"});
  }
  SetFetchFailureObserver(nullptr);
  EXPECT_EQ(ClientDescriptors(server.port()), before);
  ASSERT_EQ(g_failures.size(), 10u);
  for (const FetchFailure& failure : g_failures)
    EXPECT_EQ(failure.cause, "out of memory while receiving the page");
}

}  // namespace
