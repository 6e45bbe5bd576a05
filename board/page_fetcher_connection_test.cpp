// The way to the board: the proxy, and one kept connection per job.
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

// ---- Proxy ----

TEST_F(PageFetcherTest, ProxyTextIsSetEvenWhenEmptyAndNoneSetsNoProxy) {
  TargetLog originLog, proxyLog;
  LoopbackServer origin, proxy;
  origin.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    originLog.Add(req.target);
    res.set_content("from origin\n", "text/plain");
  });
  // A stand-in proxy: it answers itself instead of forwarding.
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    proxyLog.Add(req.target);
    res.set_content("from proxy\n", "text/plain");
  });
  origin.Start();
  proxy.Start();
  const std::string page = origin.Url("/path");
  const std::string proxyText = proxy.Url();
  const std::string deadProxy = [] {
    LoopbackServer gone;
    gone.Start();
    return gone.Url();
  }();

  struct Case {
    const char* name;
    std::optional<std::string> proxyArgument;
    const char* environmentProxy;
    bool viaProxy;
  };
  // The environment's proxy shows whether an option was set: libcurl falls
  // back on it only when no proxy option is set, and an empty one turns it off.
  const Case cases[] = {
      {"proxy text", proxyText, nullptr, true},
      {"proxy text over the environment's", proxyText, deadProxy.c_str(), true},
      {"none", std::nullopt, nullptr, false},
      {"none leaves the environment's proxy", std::nullopt, proxyText.c_str(), true},
      {"empty text turns the environment's proxy off", "", deadProxy.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv environment("http_proxy", c.environmentProxy);
    Lines lines;
    EXPECT_TRUE(Fetch(env_, page, lines, c.proxyArgument ? c.proxyArgument->c_str() : nullptr).ok);
    using Targets = std::vector<std::string>;
    if (c.viaProxy) {
      EXPECT_EQ(lines, Lines{"from proxy"});
      EXPECT_EQ(proxyLog.Take(), Targets{page});
      EXPECT_EQ(originLog.Take(), Targets{});
    } else {
      EXPECT_EQ(lines, Lines{"from origin"});
      EXPECT_EQ(originLog.Take(), Targets{"/path"});
      EXPECT_EQ(proxyLog.Take(), Targets{});
    }
  }
}

// ---- One connection per job ----

// The client ports a server saw, one per connection that carried a request.
class ConnectionLog {
 public:
  void Add(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(ports_.begin(), ports_.end(), req.remote_port) == ports_.end())
      ports_.push_back(req.remote_port);
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return ports_.size();
  }

 private:
  std::mutex lock_;
  std::vector<int> ports_;
};

TEST_F(PageFetcherTest, FetchesInsideAJobScopeShareOneConnection) {
  ConnectionLog connections;
  LoopbackServer server;
  server.server().Get(R"(/page/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    connections.Add(req);
    res.set_content("page " + std::string(req.matches[1]) + "\n", "text/plain");
  });
  server.Start();
  const auto fetchPages = [&](int count) {
    for (int i = 0; i < count; ++i) {
      Lines lines;
      EXPECT_TRUE(Fetch(env_, server.Url("/page/" + std::to_string(i)), lines).ok);
      EXPECT_EQ(lines, Lines{"page " + std::to_string(i)});
    }
  };
  fetchPages(3);
  EXPECT_EQ(connections.Count(), 3u) << "without a scope every fetch has its own connection";
  {
    const FetchJobScope job(env_);
    CURL* const handle = env_.jobHandle;
    EXPECT_NE(handle, nullptr);
    {
      const FetchJobScope nested(env_);  // leaves the outer scope in force
    }
    EXPECT_EQ(env_.jobHandle, handle);
    fetchPages(5);
    EXPECT_EQ(env_.jobHandle, handle) << "one handle for every fetch of the job";
  }
  EXPECT_EQ(env_.jobHandle, nullptr);
  EXPECT_EQ(connections.Count(), 4u);
  {
    const FetchJobScope nextJob(env_);  // a new job opens its own connection
    fetchPages(2);
  }
  EXPECT_EQ(connections.Count(), 5u);
}

TEST_F(PageFetcherTest, ProxyAppliesToEveryFetchOfAJob) {
  TargetLog proxyLog;
  LoopbackServer proxy;
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    proxyLog.Add(req.target);
    res.set_content("from proxy\n", "text/plain");
  });
  proxy.Start();
  LoopbackServer origin;
  origin.server().Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("from origin\n", "text/plain");
  });
  origin.Start();
  const FetchJobScope job(env_);
  const std::string proxyText = proxy.Url();
  for (int i = 0; i < 3; ++i) {
    Lines lines;
    EXPECT_TRUE(Fetch(env_, origin.Url("/p" + std::to_string(i)), lines, proxyText.c_str()).ok);
    EXPECT_EQ(lines, Lines{"from proxy"});
  }
  Lines lines;
  EXPECT_TRUE(Fetch(env_, origin.Url("/direct"), lines).ok);
  EXPECT_EQ(lines, Lines{"from origin"});
  EXPECT_EQ(proxyLog.Take(),
            (std::vector<std::string>{origin.Url("/p0"), origin.Url("/p1"), origin.Url("/p2")}));
}

}  // namespace
}  // namespace page_fetcher_test
