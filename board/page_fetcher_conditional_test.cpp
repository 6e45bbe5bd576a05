// Fetches asked only if the page has changed since the version held.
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

// ---- Conditional fetches ----

// A page whose version the test sets, served with an ETag and Last-Modified
// (unless sendValidators is off) and answered 304 when a request names the
// version served, by ETag first as servers do. Keeps each request's
// conditional headers.
class VersionedPage {
 public:
  explicit VersionedPage(bool sendValidators = true) : sendValidators_(sendValidators) {
    server_.server().Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(lock_);
      asked_.push_back(req.get_header_value("If-None-Match") + "|" +
                       req.get_header_value("If-Modified-Since"));
      const std::string etag = "\"v" + std::to_string(version_) + "\"";
      const std::string modified = "Sat, 01 Jul 2006 0" + std::to_string(version_) + ":00:00 GMT";
      if (sendValidators_) {
        res.set_header("ETag", etag);
        res.set_header("Last-Modified", modified);
      }
      const bool unchanged = req.has_header("If-None-Match")
                                 ? req.get_header_value("If-None-Match") == etag
                                 : req.get_header_value("If-Modified-Since") == modified;
      if (sendValidators_ && unchanged) {
        res.status = 304;
        return;
      }
      res.set_content("version " + std::to_string(version_) + "\n", "text/plain");
    });
    server_.Start();
  }
  std::string Url() const { return server_.Url("/page"); }
  void SetVersion(int version) {
    std::lock_guard<std::mutex> lock(lock_);
    version_ = version;
  }
  // "If-None-Match|If-Modified-Since" of every request so far.
  std::vector<std::string> TakeAsked() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(asked_, {});
  }

 private:
  const bool sendValidators_;
  std::mutex lock_;
  int version_ = 1;
  std::vector<std::string> asked_;
  LoopbackServer server_;
};

struct ConditionalFetch {
  ::FetchOutcome outcome;
  std::string body;
  PageValidators fresh;
  std::string printed;
};

ConditionalFetch FetchIfChanged(const Env& env, const std::string& url,
                                const PageValidators& held) {
  ConditionalFetch fetch{::FetchOutcome::kFailed, "held body", {"held tag", "held date"}, {}};
  StdoutCapture capture;
  fetch.outcome = FetchPageIntoIfChanged(env, url.c_str(), held, fetch.body, fetch.fresh, nullptr);
  fetch.printed = capture.Finish();
  return fetch;
}

TEST_F(PageFetcherTest, ConditionalFetchesAskByTheHeldVersion) {
  for (const bool inJob : {false, true}) {
    SCOPED_TRACE(inJob ? "inside a job scope" : "handle per fetch");
    std::optional<FetchJobScope> job;
    if (inJob) job.emplace(env_);
    VersionedPage page;
    FailureLog failures;
    const PageValidators v1{"\"v1\"", "Sat, 01 Jul 2006 01:00:00 GMT"};

    const ConditionalFetch first = FetchIfChanged(env_, page.Url(), {});
    EXPECT_EQ(first.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(first.body, "version 1\n");
    EXPECT_EQ(first.fresh.etag, v1.etag);
    EXPECT_EQ(first.fresh.lastModified, v1.lastModified);

    const ConditionalFetch same = FetchIfChanged(env_, page.Url(), v1);
    EXPECT_EQ(same.outcome, ::FetchOutcome::kNotModified);
    EXPECT_EQ(same.body, "held body") << "the caller's copy stands";
    EXPECT_EQ(same.fresh.etag, "held tag");
    EXPECT_TRUE(CounterValues(same.printed).has_value()) << same.printed;

    page.SetVersion(2);
    const ConditionalFetch changed = FetchIfChanged(env_, page.Url(), v1);
    EXPECT_EQ(changed.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(changed.body, "version 2\n");
    EXPECT_EQ(changed.fresh.etag, "\"v2\"");

    // Held by its date alone; then a plain fetch, which asks for nothing.
    EXPECT_EQ(FetchIfChanged(env_, page.Url(), {"", "Sat, 01 Jul 2006 02:00:00 GMT"}).outcome,
              ::FetchOutcome::kNotModified);
    Lines lines;
    EXPECT_TRUE(Fetch(env_, page.Url(), lines).ok);
    EXPECT_EQ(page.TakeAsked(), (std::vector<std::string>{"|", v1.etag + "|" + v1.lastModified,
                                                          v1.etag + "|" + v1.lastModified,
                                                          "|Sat, 01 Jul 2006 02:00:00 GMT", "|"}));
    EXPECT_TRUE(failures.Take().empty()) << "a 304 to a conditional request is no failure";
  }
}

TEST_F(PageFetcherTest, NotModifiedToAPlainRequestIsAFailedFetch) {
  RawAnswerServer server("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
  FailureLog failures;
  const ConditionalFetch fetch = FetchIfChanged(env_, server.Url(), {});
  EXPECT_EQ(fetch.outcome, ::FetchOutcome::kFailed);
  EXPECT_EQ(fetch.body, "held body");
  const std::vector<FetchFailure> failed = failures.Take();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].cause, "HTTP 304 Not Modified");
}

TEST_F(PageFetcherTest, ValidatorsThatCannotGoBackAsTheyCameAreNotKept) {
  struct Case {
    const char* name;
    std::string headers;
    PageValidators expected;
  };
  const Case cases[] = {
      {"none sent", "", {}},
      {"both",
       "ETag: W/\"a1\"\r\nLast-Modified: Sat, 01 Jul 2006 01:00:00 GMT\r\n",
       {"W/\"a1\"", "Sat, 01 Jul 2006 01:00:00 GMT"}},
      {"ETag alone", "ETag: \"b\"\r\n", {"\"b\"", ""}},
      {"an ETag of 257 bytes", "ETag: " + std::string(257, 'e') + "\r\n", {}},
      {"an ETag of 256 bytes",
       "ETag: " + std::string(256, 'e') + "\r\n",
       {std::string(256, 'e'), ""}},
      {"a control byte", "ETag: \"c\x01\"\r\nLast-Modified: d\tate\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawAnswerServer server("HTTP/1.1 200 OK\r\n" + c.headers + "Content-Length: 3\r\n\r\nab\n");
    const ConditionalFetch fetch = FetchIfChanged(env_, server.Url(), {});
    EXPECT_EQ(fetch.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(fetch.body, "ab\n");
    EXPECT_EQ(fetch.fresh.etag, c.expected.etag);
    EXPECT_EQ(fetch.fresh.lastModified, c.expected.lastModified);
  }
}

TEST_F(PageFetcherTest, BoardWithoutValidatorsIsFetchedInFullEveryTime) {
  VersionedPage page(/*sendValidators=*/false);
  const ConditionalFetch first = FetchIfChanged(env_, page.Url(), {});
  EXPECT_EQ(first.outcome, ::FetchOutcome::kFetched);
  EXPECT_TRUE(first.fresh.empty());
  // Nothing held: the next fetch is as plain as the first.
  const ConditionalFetch second = FetchIfChanged(env_, page.Url(), first.fresh);
  EXPECT_EQ(second.outcome, ::FetchOutcome::kFetched);
  EXPECT_EQ(second.body, "version 1\n");
  EXPECT_EQ(page.TakeAsked(), (std::vector<std::string>{"|", "|"}));
}

}  // namespace
}  // namespace page_fetcher_test
