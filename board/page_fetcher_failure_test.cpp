// Why a fetch failed, as its observer is told.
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

// ---- Failure causes ----

TEST_F(PageFetcherTest, AnswerCutInsideItsHeadersIsAFailedFetch) {
  const char* cases[] = {
      "HTTP/1.1 200 OK\r\nContent-Ty",
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n",
  };
  for (const char* answer : cases) {
    SCOPED_TRACE(answer);
    RawAnswerServer server(answer);
    FailureLog log;
    Lines lines = kHeldLines;
    EXPECT_FALSE(Fetch(env_, server.Url(), lines).ok);
    EXPECT_EQ(lines, kHeldLines);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].url, server.Url());
    EXPECT_FALSE(failures[0].cause.empty());
  }
  // A complete header block with no body is still an empty page.
  RawAnswerServer complete("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Lines lines = kHeldLines;
  EXPECT_TRUE(Fetch(env_, complete.Url(), lines).ok);
  EXPECT_EQ(lines, Lines{});
}

TEST_F(PageFetcherTest, ObserverHearsEveryFailureWithItsCause) {
  LoopbackServer server;
  server.server().Get("/busy", [](const httplib::Request&, httplib::Response& res) {
    res.status = 503;
    res.set_header("Retry-After", "120");
    res.set_content("busy\n", "text/plain");
  });
  server.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("gone\n", "text/plain");
  });
  server.server().Get("/later", [](const httplib::Request&, httplib::Response& res) {
    res.status = 429;
    res.set_header("Retry-After", "Wed, 21 Oct 2037 07:28:00 GMT");
  });
  const std::string part(1000, 'p');
  server.server().Get("/cut", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(4096, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               return offset == 0 && sink.write(part.data(), part.size());
                             });
  });
  server.Start();
  const std::string closedPort = [] {
    LoopbackServer gone;
    gone.Start();
    return gone.Url("/page");
  }();
  RawAnswerServer headerCut("HTTP/1.1 200 OK\r\nContent-Ty");
  RawAnswerServer longHeader("HTTP/1.1 200 OK\r\nX-Long: " + std::string(1 << 20, 'h') +
                             "\r\nContent-Length: 2\r\n\r\nok");

  struct Case {
    std::string url;
    std::string causeStart;
    long status;
    long retryAfter;
  };
  const Case cases[] = {
      {server.Url("/busy"), "HTTP 503 Service Unavailable", 503, 120},
      {server.Url("/gone"), "HTTP 404 Not Found", 404, -1},
      {server.Url("/later"), "HTTP 429 Too Many Requests", 429, -1},
      {closedPort, curl_easy_strerror(CURLE_COULDNT_CONNECT), 0, -1},
      {server.Url("/cut"), curl_easy_strerror(CURLE_PARTIAL_FILE), 0, -1},
      {headerCut.Url(), "header block cut off", 200, -1},
      {longHeader.Url(), "response header line longer than 100 KiB", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FailureLog log;
    Lines lines;
    EXPECT_FALSE(Fetch(env_, c.url, lines).ok);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].url, c.url);
    EXPECT_TRUE(failures[0].cause.starts_with(c.causeStart)) << failures[0].cause;
    EXPECT_EQ(failures[0].cause.find(c.causeStart, 1), std::string::npos)
        << "said once: " << failures[0].cause;
    EXPECT_EQ(failures[0].cause.find('\n'), std::string::npos);
    EXPECT_EQ(failures[0].httpStatus, c.status);
    EXPECT_EQ(failures[0].retryAfterSeconds, c.retryAfter);
  }
}

TEST_F(PageFetcherTest, ALongReasonPhraseIsQuotedCut) {
  const std::string phrase(3000, 'r');
  RawAnswerServer longPhrase("HTTP/1.1 500 " + phrase + "\r\nContent-Length: 0\r\n\r\n");
  RawAnswerServer shortPhrase("HTTP/1.1 500 " + phrase.substr(0, 200) +
                              "\r\nContent-Length: 0\r\n\r\n");
  const struct {
    std::string url;
    std::string cause;
  } cases[] = {
      {longPhrase.Url(), "HTTP 500 " + phrase.substr(0, 200) + "..."},
      {shortPhrase.Url(), "HTTP 500 " + phrase.substr(0, 200)},
  };
  for (const auto& c : cases) {
    FailureLog log;
    Lines lines;
    EXPECT_FALSE(Fetch(env_, c.url, lines).ok);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, c.cause);
  }
}

}  // namespace
}  // namespace page_fetcher_test
