// The fetcher over the simulator's link (a small latency, kept-alive
// connections, gzip): a reload job uses one connection, gzip answers give the
// plain answers' lines, the job's log over the link is the log of a new plain
// connection per page but for the counters' figures, a dropped kept
// connection costs a reconnect and not a failed fetch, and a corrupt gzip
// body or a 503 is a failed fetch with its cause.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "board/env.h"
#include "board/fetch_job_scope.h"
#include "board/page_fetcher.h"
#include "board/thread_index.h"
#include "counting/name_list_loader.h"
#include "counting/reload_job.h"
#include "tests/support/child_process.h"
#include "tests/support/contest_options.h"
#include "tests/support/job_log_lines.h"
#include "tests/support/output_capture.h"
#include "tests/support/test_env.h"

namespace {

using Lines = std::vector<std::string>;

const std::vector<std::string> kDay = {
    "--seed", "21",        "--date", "2006/07/01", "--vote-threads", "6", "--posts-per-thread",
    "300",    "--latency", "5"};

std::vector<std::string> DayWith(std::initializer_list<const char*> more) {
  std::vector<std::string> args = kDay;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A control request on a connection of its own, which the simulator counts too.
std::string Control(const std::string& address, const std::string& method, const std::string& path,
                    const std::string& body = "") {
  httplib::Client client(address);
  client.set_connection_timeout(5);
  client.set_read_timeout(5);
  const auto response = method == "POST" ? client.Post(path, body, "text/plain") : client.Get(path);
  if (!response || response->status != 200) return "control request failed";
  return response->body;
}

// Connections the simulator accepted before this query's own.
int ConnectionsBefore(const std::string& address) {
  return std::stoi(Control(address, "GET", "/control/connections")) - 1;
}

std::vector<FetchFailure> g_failures;
std::mutex g_failuresLock;
void RecordFailure(const FetchFailure& failure) {
  std::lock_guard<std::mutex> lock(g_failuresLock);
  g_failures.push_back(failure);
}

class NetworkLinkTest : public testing::Test {
 protected:
  void SetUp() override {
    g_failures.clear();
    SetFetchFailureObserver(&RecordFailure);
  }
  void TearDown() override { SetFetchFailureObserver(nullptr); }

  void UseBoard(const std::string& address) { PointAt(env_, address); }

  // Fetches url quietly as a step of a job would (a failure ends the step
  // and reaches the observer); the lines, or nothing when the fetch failed.
  std::optional<Lines> FetchQuietly(const std::string& url, std::string* printed = nullptr) {
    Lines lines;
    StdoutCapture capture;
    const bool ok = FetchPageLines(env_, url.c_str(), lines, nullptr);
    if (!ok) EndFailedStep();
    const std::string out = capture.Finish();
    if (printed) *printed = out;
    if (!ok) return std::nullopt;
    return lines;
  }

  // One forced reload into a fresh cache; its log.
  std::string ForcedJob(ThreadCache& cache) {
    CounterOptions options = SimulatedDayOptions();
    std::mutex lock;
    std::atomic<bool> busy{true}, newData{false};
    g_reloadJobContext = {&env_, &options, &lock, &cache, true, &busy, &newData, nullptr};
    StdoutCapture capture;
    ReloadThreadProc(nullptr);
    return capture.Finish();
  }

  Env env_;
};

TEST_F(NetworkLinkTest, ReloadJobUsesOneConnectionForAllItsPages) {
  BoardSimulator sim(kDay);
  ASSERT_FALSE(sim.address().empty());
  UseBoard(sim.address());
  for (int job = 0; job < 2; ++job) {
    SCOPED_TRACE(job);
    const int before = ConnectionsBefore(sim.address());
    ThreadCache cache;
    const std::string log = ForcedJob(cache);
    EXPECT_NE(log.find(kLoadingSucceeded), std::string::npos) << log;
    ASSERT_GE(cache.threads.size(), 6u);  // the list, the index and every thread
    EXPECT_EQ(ConnectionsBefore(sim.address()) - before - 1, 1);
  }
}

TEST_F(NetworkLinkTest, GzipAnswersGiveExactlyThePlainLines) {
  BoardSimulator gzip(kDay);
  BoardSimulator plain(DayWith({"--no-gzip"}));
  ASSERT_FALSE(gzip.address().empty());
  ASSERT_FALSE(plain.address().empty());
  UseBoard(gzip.address());
  ThreadCache cache;
  ASSERT_NE(ForcedJob(cache).find(kLoadingSucceeded), std::string::npos);
  std::vector<std::string> paths{NameListPageAddress(env_, 7, 1), ThreadIndexAddress(env_)};
  for (const ThreadRecord& thread : cache.threads) paths.push_back(thread.url);
  for (std::string& path : paths) path = path.substr(gzip.address().size());

  const FetchJobScope job(env_);
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::string gzipCounter, plainCounter;
    const auto fromGzip = FetchQuietly(gzip.address() + path, &gzipCounter);
    const auto fromPlain = FetchQuietly(plain.address() + path, &plainCounter);
    ASSERT_TRUE(fromGzip && fromPlain);
    EXPECT_EQ(*fromGzip, *fromPlain);
    size_t plainBytes = 0;
    for (const std::string& line : *fromPlain) plainBytes += line.size() + 1;
    // The counter shows the bytes on the wire: the compressed ones.
    if (plainBytes > 20 * 1024) {
      const auto lastCount = [](const std::string& printed) {
        const size_t end = printed.rfind("K\b\b\b\b");
        const size_t start = printed.rfind('\b', end) + 1;
        return std::stoi(printed.substr(start, end - start));
      };
      EXPECT_LT(lastCount(gzipCounter) * 2, lastCount(plainCounter));
      EXPECT_EQ(lastCount(plainCounter), static_cast<int>(plainBytes / 1024.0 + 0.5));
    }
  }
  EXPECT_TRUE(g_failures.empty());
}

// A job's log with the board's address as BOARD, its time-stamp banner and
// every counter field dropped: what the link must not change.
std::string LogWithoutCounters(std::string log, const std::string& address) {
  log.erase(0, log.find('\n') + 1);  // "---------------- time ---------------"
  // A field is "%3dK\b\b\b\b": digits padded with blanks to three, then the mark.
  const std::string_view mark = "K\b\b\b\b";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at)) {
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(log[start - 1]))) --start;
    while (start > 0 && at - start < 3 && log[start - 1] == ' ') --start;
    log.erase(start, at + mark.size() - start);
    at = start;
  }
  for (size_t at = log.find(address); at != std::string::npos; at = log.find(address, at))
    log.replace(at, address.size(), "BOARD");
  return log;
}

TEST_F(NetworkLinkTest, JobLogOverTheLinkEqualsTheLogOfANewPlainConnectionPerPage) {
  BoardSimulator link(kDay);
  BoardSimulator plain(DayWith({"--no-gzip", "--no-keep-alive"}));
  ASSERT_FALSE(link.address().empty());
  ASSERT_FALSE(plain.address().empty());
  UseBoard(link.address());
  ThreadCache overLink;
  const std::string linkLog = ForcedJob(overLink);
  UseBoard(plain.address());
  const int before = ConnectionsBefore(plain.address());
  ThreadCache overPlain;
  const std::string plainLog = ForcedJob(overPlain);
  // Each page on a connection of its own: the list, the index and every thread.
  EXPECT_EQ(ConnectionsBefore(plain.address()) - before - 1,
            static_cast<int>(overPlain.threads.size()) + 2);
  EXPECT_NE(linkLog.find(kLoadingSucceeded), std::string::npos) << linkLog;
  // The same pages in the same order, the same lines; only the counters' figures differ.
  EXPECT_EQ(LogWithoutCounters(linkLog, link.address()),
            LogWithoutCounters(plainLog, plain.address()));
  EXPECT_NE(linkLog, plainLog);
  ASSERT_EQ(overLink.threads.size(), overPlain.threads.size());
  for (size_t i = 0; i < overLink.threads.size(); ++i) {
    const std::vector<PostRecord>& a = overLink.threads[i].posts;
    const std::vector<PostRecord>& b = overPlain.threads[i].posts;
    ASSERT_EQ(a.size(), b.size()) << i;
    for (size_t post = 0; post < a.size(); ++post) {
      EXPECT_EQ(a[post].code, b[post].code);
      EXPECT_EQ(a[post].names, b[post].names);
    }
  }
  EXPECT_TRUE(g_failures.empty());
}

TEST_F(NetworkLinkTest, DroppedKeptConnectionCostsAReconnectNotAFailedFetch) {
  BoardSimulator sim(kDay);
  ASSERT_FALSE(sim.address().empty());
  UseBoard(sim.address());
  const int before = ConnectionsBefore(sim.address());
  {
    const FetchJobScope job(env_);
    ASSERT_TRUE(FetchQuietly(ThreadIndexAddress(env_)));
    EXPECT_EQ(Control(sim.address(), "POST", "/control/drop-connections"), "dropped 1\n");
    ASSERT_TRUE(FetchQuietly(ThreadIndexAddress(env_)));
    ASSERT_TRUE(FetchQuietly(ThreadIndexAddress(env_)));
  }
  EXPECT_TRUE(g_failures.empty());
  // The job's two connections, and the drop request's own.
  EXPECT_EQ(ConnectionsBefore(sim.address()) - before - 1, 3);
}

TEST_F(NetworkLinkTest, CorruptGzipAndBusyServerAreFailedFetchesWithTheirCause) {
  BoardSimulator sim(DayWith({"--retry-after", "42"}));
  ASSERT_FALSE(sim.address().empty());
  UseBoard(sim.address());
  struct Case {
    const char* fault;
    std::string causeStart;
    long status;
    long retryAfter;
  };
  const Case cases[] = {
      {"badgzip", curl_easy_strerror(CURLE_BAD_CONTENT_ENCODING), 0, -1},
      {"status 503", "HTTP 503 Service Unavailable", 503, 42},
      {"status 429", "HTTP 429 Too Many Requests", 429, 42},
      {"status 500", "HTTP 500 Internal Server Error", 500, -1},
  };
  const FetchJobScope job(env_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ASSERT_EQ(Control(sim.address(), "POST", "/control/fault", c.fault).rfind("fault: ", 0), 0u);
    g_failures.clear();
    EXPECT_FALSE(FetchQuietly(ThreadIndexAddress(env_)));
    ASSERT_EQ(g_failures.size(), 1u);
    EXPECT_TRUE(g_failures[0].cause.starts_with(c.causeStart)) << g_failures[0].cause;
    EXPECT_EQ(g_failures[0].httpStatus, c.status);
    EXPECT_EQ(g_failures[0].retryAfterSeconds, c.retryAfter);
    // The next fetch, fault cleared, goes through on the same job.
    Control(sim.address(), "POST", "/control/fault", "none");
    EXPECT_TRUE(FetchQuietly(ThreadIndexAddress(env_)));
  }
}

}  // namespace
