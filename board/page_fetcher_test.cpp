#include "board/page_fetcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

#include "tests/support/loopback_server.h"
#include "tests/support/stdout_capture.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Longest time a test server holds back a response; far above the shortened
// limits, so a fetch that is not cut off ends with a complete page instead.
constexpr auto kHold = 5s;

struct FetchOutcome {
  bool ok;
  std::string printed;
};

FetchOutcome Fetch(const std::string& url, Lines& lines, const char* proxy = nullptr) {
  StdoutCapture capture;
  const bool ok = FetchPageLines(url.c_str(), lines, proxy);
  return {ok, capture.Finish()};
}

std::string CounterField(int kilobytes) {
  char field[32];
  std::snprintf(field, sizeof field, "%3dK\b\b\b\b", kilobytes);
  return field;
}

// The counts shown, or nothing when the text holds anything but counter fields.
std::optional<std::vector<int>> CounterValues(std::string_view printed) {
  constexpr std::string_view kEnd = "K\b\b\b\b";
  std::vector<int> values;
  while (!printed.empty()) {
    const size_t end = printed.find(kEnd);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view number = printed.substr(0, end);
    number.remove_prefix(std::min(number.find_first_not_of(' '), number.size()));
    int value = 0;
    const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || last != number.data() + number.size()) return std::nullopt;
    const size_t fieldSize = end + kEnd.size();
    if (printed.substr(0, fieldSize) != CounterField(value)) return std::nullopt;
    values.push_back(value);
    printed.remove_prefix(fieldSize);
  }
  return values;
}

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Every test runs without proxies from the environment and ends with the
// default limits.
class PageFetcherTest : public testing::Test {
 protected:
  // A test server may still write to a connection that a fetch has dropped.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override { SetFetchLimits(FetchLimits{}); }

 private:
  ScopedEnv httpProxy_{"http_proxy", nullptr};
  ScopedEnv allProxy_{"all_proxy", nullptr};
  ScopedEnv allProxyUpper_{"ALL_PROXY", nullptr};
  ScopedEnv noProxy_{"no_proxy", nullptr};
  ScopedEnv noProxyUpper_{"NO_PROXY", nullptr};
};

// A gate that handlers wait at until the test opens it, or at most kHold.
class Gate {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(lock_);
    opened_.wait_for(lock, kHold, [this] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A loopback server whose handlers may wait at its gate; the gate opens before
// the server stops, so no handler outlives the test.
struct HoldingServer {
  ~HoldingServer() {
    gate.Open();
    loop.Stop();
  }
  Gate gate;
  LoopbackServer loop;
};

// ---- Bodies into lines ----

Lines ManyLines() {
  Lines lines;
  for (int i = 0; i < 6000; ++i) lines.push_back("row " + std::to_string(i) + " \x81\x97\r");
  return lines;
}

std::string Joined(const Lines& lines) {
  std::string body;
  for (const std::string& line : lines) body += line + "\n";
  return body;
}

TEST_F(PageFetcherTest, CutsTheBodyAtEveryLineFeedKeepingAllOtherBytes) {
  struct Case {
    const char* name;
    std::string body;
    Lines lines;
  };
  const Case cases[] = {
      {"empty body", "", {}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"final line feed", "a\nb\n", {"a", "b"}},
      {"two adjacent line feeds", "a\n\nb", {"a", "", "b"}},
      {"carriage returns kept", "a\r\nb\r\n", {"a\r", "b\r"}},
      {"only a line feed", "\n", {""}},
      {"zero byte and Shift_JIS bytes",
       "x\0y\x93\x8A\x95\x5B\x83\x58\x83\x8C\n\x81\x97\xFC\xFC\x80\xFF"s,
       {"x\0y\x93\x8A\x95\x5B\x83\x58\x83\x8C"s, "\x81\x97\xFC\xFC\x80\xFF"}},
      {"many writes", Joined(ManyLines()), ManyLines()},
  };
  LoopbackServer server;
  server.server().Get(R"(/body/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string& body = cases[std::stoul(req.matches[1])].body;
    res.set_content(body.data(), body.size(), "application/octet-stream");
  });
  server.Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    Lines lines{"stale"};
    EXPECT_TRUE(Fetch(server.Url("/body/" + std::to_string(i)), lines).ok);
    EXPECT_EQ(lines, cases[i].lines);
  }
}

// ---- Failures leave the caller's lines alone ----

const Lines kHeldLines{"held", "lines\r", ""};

TEST_F(PageFetcherTest, FailsOnAStatusOutsideTheSuccessRange) {
  struct Case {
    int status;
    bool ok;
    Lines lines;
  };
  const Case cases[] = {
      {200, true, {"status 200"}}, {204, true, {}},          {302, false, kHeldLines},
      {404, false, kHeldLines},    {503, false, kHeldLines},
  };
  LoopbackServer server;
  server.server().Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.status = std::stoi(req.matches[1]);
    // The redirect leads to a page that would succeed if it were followed.
    if (res.status == 302) res.set_header("Location", "/status/200");
    if (res.status != 204)
      res.set_content("status " + std::to_string(res.status) + "\n", "text/plain");
  });
  server.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Lines lines = kHeldLines;
    EXPECT_EQ(Fetch(server.Url("/status/" + std::to_string(c.status)), lines).ok, c.ok);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(PageFetcherTest, FailedTransferKeepsLinesAndPrintsOnlyTheCounter) {
  const std::string part(1000, 'p');
  LoopbackServer server;
  server.server().Get("/cut/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(4096, "text/plain",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               return offset == 0 && sink.write(part.data(), part.size());
                             });
  });
  server.server().Get("/cut/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      return offset == 0 && sink.write(part.data(), part.size());
    });
  });
  server.Start();
  LoopbackServer gone;
  gone.Start();
  const std::string closedPort = gone.Url("/page");
  gone.Stop();

  const std::pair<const char*, std::string> cases[] = {
      {"closed port", closedPort},
      {"connection closed inside a sized body", server.Url("/cut/sized")},
      {"connection closed inside a chunked body", server.Url("/cut/chunked")},
  };
  for (const auto& [name, url] : cases) {
    SCOPED_TRACE(name);
    Lines lines = kHeldLines;
    const FetchOutcome outcome = Fetch(url, lines);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(lines, kHeldLines);
    EXPECT_TRUE(outcome.printed.starts_with(CounterField(0)));
    EXPECT_TRUE(CounterValues(outcome.printed)) << outcome.printed;
  }
}

// ---- Limits ----

TEST_F(PageFetcherTest, DefaultLimitsAllowHalfAMinuteToConnectAndAMinuteOfSilence) {
  EXPECT_EQ(GetFetchLimits().connectTimeoutSeconds, 30);
  EXPECT_EQ(GetFetchLimits().stallSeconds, 60);
}

TEST_F(PageFetcherTest, FailsWhenNoByteArrivesForTheStallLimit) {
  // Each server answers with a complete page once the hold ends, so only the
  // stall limit can make these fetches fail.
  using Route = void (*)(Gate&, httplib::Response&);
  const std::pair<const char*, Route> cases[] = {
      {"headers, then no body byte",
       [](Gate& gate, httplib::Response& res) {
         res.set_chunked_content_provider("text/plain", [&gate](size_t, httplib::DataSink& sink) {
           gate.Wait();
           sink.write("late\n", 5);
           sink.done();
           return true;
         });
       }},
      {"no answer at all",
       [](Gate& gate, httplib::Response& res) {
         gate.Wait();
         res.set_content("late\n", "text/plain");
       }},
      {"part of the body, then silence",
       [](Gate& gate, httplib::Response& res) {
         res.set_chunked_content_provider("text/plain",
                                          [&gate](size_t offset, httplib::DataSink& sink) {
                                            if (offset == 0) return sink.write("early\n", 6);
                                            gate.Wait();
                                            sink.write("late\n", 5);
                                            sink.done();
                                            return true;
                                          });
       }},
  };
  SetFetchLimits({.connectTimeoutSeconds = 30, .stallSeconds = 1});
  for (const auto& [name, route] : cases) {
    SCOPED_TRACE(name);
    HoldingServer server;
    server.loop.server().Get("/page",
                             [&server, route](const httplib::Request&, httplib::Response& res) {
                               route(server.gate, res);
                             });
    server.loop.Start();
    Lines lines = kHeldLines;
    EXPECT_FALSE(Fetch(server.loop.Url("/page"), lines).ok);
    EXPECT_EQ(lines, kHeldLines);
  }
}

TEST_F(PageFetcherTest, SlowPageThatKeepsSendingOutlastsBothLimits) {
  const std::string digits = "0123456789";
  LoopbackServer server;
  server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      if (offset >= digits.size()) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(200ms);
      return sink.write(&digits[offset], 1);
    });
  });
  server.Start();
  SetFetchLimits({.connectTimeoutSeconds = 1, .stallSeconds = 1});
  Lines lines;
  EXPECT_TRUE(Fetch(server.Url("/slow"), lines).ok);
  EXPECT_EQ(lines, Lines{digits});
}

TEST_F(PageFetcherTest, StallLimitOfZeroOrLessSetsNoLimit) {
  LoopbackServer server;
  server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("page\n", "text/plain");
  });
  server.Start();
  for (const long stallSeconds : {0L, -1L}) {
    SCOPED_TRACE(stallSeconds);
    SetFetchLimits({.connectTimeoutSeconds = 30, .stallSeconds = stallSeconds});
    Lines lines;
    EXPECT_TRUE(Fetch(server.Url("/page"), lines).ok);
    EXPECT_EQ(lines, Lines{"page"});
  }
}

// A loopback listener whose accept queue is full, so that a new connection
// hangs in its handshake. When the hold ends without Release() it starts
// accepting and answers every request with a page, so a fetch without a
// working connect limit succeeds late instead of hanging.
class FullListener {
 public:
  FullListener() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    if (listener_ < 0 || bind(listener_, generic, size) != 0 || listen(listener_, 0) != 0 ||
        getsockname(listener_, generic, &size) != 0)
      throw std::runtime_error("cannot listen on loopback");
    port_ = ntohs(address.sin_port);
    FillQueue(address);
    server_ = std::thread([this] { ServeAfterHold(); });
  }
  ~FullListener() {
    gate_.Open();
    released_ = true;
    server_.join();
    for (const int fd : fillers_) close(fd);
    close(listener_);
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page"; }

 private:
  // Connects until one connection is left waiting in its handshake.
  void FillQueue(const sockaddr_in& address) {
    for (int i = 0; i < 8; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(fd);
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd wait{fd, POLLOUT, 0};
      if (poll(&wait, 1, 200) == 0) return;
    }
    throw std::runtime_error("cannot fill the accept queue");
  }

  void ServeAfterHold() {
    gate_.Wait();
    const auto deadline = std::chrono::steady_clock::now() + 3 * kHold;
    while (!released_ && std::chrono::steady_clock::now() < deadline) {
      pollfd incoming{listener_, POLLIN, 0};
      if (poll(&incoming, 1, 100) <= 0) continue;
      const int connection = accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      pollfd request{connection, POLLIN, 0};
      char buffer[4096];
      if (poll(&request, 1, 500) > 0 && recv(connection, buffer, sizeof buffer, 0) > 0) {
        const std::string_view answer =
            "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nlate\n";
        send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(connection);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  Gate gate_;
  std::atomic<bool> released_ = false;
  std::thread server_;
};

TEST_F(PageFetcherTest, FailsWhenItCannotConnectWithinTheConnectLimit) {
  FullListener listener;
  SetFetchLimits({.connectTimeoutSeconds = 1, .stallSeconds = 30});
  Lines lines = kHeldLines;
  EXPECT_FALSE(Fetch(listener.Url(), lines).ok);
  EXPECT_EQ(lines, kHeldLines);
}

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
    res.set_content(std::string(std::stoul(req.matches[1]), 'k'), "text/plain");
  });
  server.Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Lines lines;
    const FetchOutcome outcome = Fetch(server.Url("/size/" + std::to_string(c.bytes)), lines);
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.printed.starts_with(CounterField(0)));
    const std::optional<std::vector<int>> counts = CounterValues(outcome.printed);
    ASSERT_TRUE(counts) << outcome.printed;
    EXPECT_EQ(counts->back(), c.lastCount);
    EXPECT_TRUE(std::is_sorted(counts->begin(), counts->end()));
  }
}

// ---- Write callback ----

TEST_F(PageFetcherTest, WriteCallbackAppendsTheProductOfSizeAndCount) {
  struct Case {
    size_t size;
    size_t count;
    std::string buffer;
  };
  const Case cases[] = {{0, 5, "kept"}, {5, 0, "kept"}, {2, 3, "kept\x81\x97\0b\r\n"s}};
  char data[] = "\x81\x97\0b\r\nrest";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
    g_receiveBuffer = "kept";
    EXPECT_EQ(AppendReceivedData(data, c.size, c.count, nullptr), c.size * c.count);
    EXPECT_EQ(g_receiveBuffer, c.buffer);
  }
}

// ---- Proxy ----

// Records the request target of every request a server answers.
class TargetLog {
 public:
  void Add(const std::string& target) {
    std::lock_guard<std::mutex> lock(lock_);
    targets_.push_back(target);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(targets_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> targets_;
};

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
    EXPECT_TRUE(Fetch(page, lines, c.proxyArgument ? c.proxyArgument->c_str() : nullptr).ok);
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

}  // namespace
