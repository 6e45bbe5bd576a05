#include "board/page_fetcher.h"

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
#include "tests/support/loopback_server.h"
#include "tests/support/output_capture.h"
#include "tests/support/raw_answer_server.h"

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

TEST_F(PageFetcherTest, BodyFetchedIntoAStringOutlivesLaterFetchesAndFailuresLeaveIt) {
  LoopbackServer server;
  server.server().Get("/first", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("first\npage\n", "text/plain");
  });
  server.server().Get("/second", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("second", "text/plain");
  });
  server.Start();
  StdoutCapture capture;
  std::string first = "stale";
  std::string second = "held";
  EXPECT_TRUE(FetchPageInto(server.Url("/first").c_str(), first, nullptr));
  EXPECT_TRUE(FetchPageInto(server.Url("/second").c_str(), second, nullptr));
  EXPECT_FALSE(FetchPageInto(server.Url("/missing").c_str(), second, nullptr));
  Lines lines;
  EXPECT_TRUE(FetchPageLines(server.Url("/second").c_str(), lines, nullptr));
  capture.Finish();
  EXPECT_EQ(first, "first\npage\n");
  EXPECT_EQ(second, "second");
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
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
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
         res.set_chunked_content_provider("application/octet-stream",
                                          [&gate](size_t, httplib::DataSink& sink) {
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
         res.set_chunked_content_provider("application/octet-stream",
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
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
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
    // A type the test server does not compress, so the body's size is what
    // comes over the wire.
    res.set_content(std::string(std::stoul(req.matches[1]), 'k'), "application/octet-stream");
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

// ---- Failure causes ----

// Collects what the failure observer is told, for one test.
class FailureLog {
 public:
  FailureLog() {
    std::lock_guard<std::mutex> lock(lock_);
    failures_.clear();
    SetFetchFailureObserver(&Record);
  }
  ~FailureLog() { SetFetchFailureObserver(nullptr); }
  FailureLog(const FailureLog&) = delete;
  FailureLog& operator=(const FailureLog&) = delete;

  // The failure of the last fetch reaches the observer once its step ends.
  std::vector<FetchFailure> Take() {
    {
      StdoutCapture step;
      EndFailedStep();
      EXPECT_EQ(step.Finish(), "FAILED\n");
    }
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(failures_, {});
  }

 private:
  static void Record(const FetchFailure& failure) {
    std::lock_guard<std::mutex> lock(lock_);
    failures_.push_back(failure);
  }
  static inline std::mutex lock_;
  static inline std::vector<FetchFailure> failures_;
};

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
    EXPECT_FALSE(Fetch(server.Url(), lines).ok);
    EXPECT_EQ(lines, kHeldLines);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].url, server.Url());
    EXPECT_FALSE(failures[0].cause.empty());
  }
  // A complete header block with no body is still an empty page.
  RawAnswerServer complete("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  Lines lines = kHeldLines;
  EXPECT_TRUE(Fetch(complete.Url(), lines).ok);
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
    EXPECT_FALSE(Fetch(c.url, lines).ok);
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
    EXPECT_FALSE(Fetch(c.url, lines).ok);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, c.cause);
  }
}

// ---- Size cap and total time ----

TEST_F(PageFetcherTest, PageAboveTheCapFailsWithoutBeingReceivedWhole) {
  // A stream that would go on far past the cap, with and without a declared
  // length; a fetch that did not stop at the cap would take minutes here.
  const std::string block(1 << 20, 'x');
  constexpr size_t kOffered = size_t{1} << 30;
  std::atomic<size_t> sent = 0;
  LoopbackServer server;
  const auto provide = [&](size_t offset, httplib::DataSink& sink) {
    if (offset >= kOffered) {
      sink.done();
      return true;
    }
    sent = offset;
    return sink.write(block.data(), block.size());
  };
  server.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", provide);
  });
  server.server().Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        kOffered, "application/octet-stream",
        [&](size_t offset, size_t, httplib::DataSink& sink) { return provide(offset, sink); });
  });
  server.server().Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kMaxPageBytes, 'e'), "application/octet-stream");
  });
  server.Start();
  for (const char* path : {"/chunked", "/sized"}) {
    SCOPED_TRACE(path);
    FailureLog log;
    Lines lines = kHeldLines;
    EXPECT_FALSE(Fetch(server.Url(path), lines).ok);
    EXPECT_EQ(lines, kHeldLines);
    EXPECT_LE(g_receiveBuffer.size(), kMaxPageBytes);
    EXPECT_LT(sent.load(), kOffered / 2);
    const std::vector<FetchFailure> failures = log.Take();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, "page larger than 32 MiB");
  }
  Lines lines;
  EXPECT_TRUE(Fetch(server.Url("/exact"), lines).ok);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMaxPageBytes);
}

// Lines cost more than their bytes: a page may be cut into at most
// kMaxPageLines of them, however few bytes it has.
TEST_F(PageFetcherTest, PageOfTooManyLinesFailsAndLeavesTheLinesAsTheyWere) {
  const struct {
    const char* label;
    std::string body;
    bool ok;
    size_t lines;
  } cases[] = {
      {"the most lines, each ended", std::string(kMaxPageLines, '\n'), true, kMaxPageLines},
      {"one more line, without a line feed", std::string(kMaxPageLines, '\n') + "x", false, 0},
      {"line feeds up to the byte cap", std::string(kMaxPageBytes, '\n'), false, 0},
      {"a long body of few lines", std::string(3 * kMaxPageLines, 'x') + "\n\nx", true, 3},
      {"the most lines after a long one",
       std::string(kMaxPageLines, 'x') + std::string(kMaxPageLines - 1, '\n'), true,
       kMaxPageLines - 1},
      {"one line too many after a long one",
       std::string(kMaxPageLines, 'x') + std::string(kMaxPageLines, '\n') + "x", false, 0},
  };
  LoopbackServer server;
  const std::string* body = nullptr;
  server.server().Get("/page", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(*body, "application/octet-stream");
  });
  server.Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    body = &c.body;
    FailureLog log;
    Lines lines = kHeldLines;
    EXPECT_EQ(Fetch(server.Url("/page"), lines).ok, c.ok);
    const std::vector<FetchFailure> failures = log.Take();
    if (c.ok) {
      EXPECT_EQ(lines.size(), c.lines);
      EXPECT_TRUE(failures.empty());
      continue;
    }
    EXPECT_EQ(lines, kHeldLines);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].cause, "page of more than 262144 lines");
  }
}

TEST_F(PageFetcherTest, TotalTimeLimitEndsAPageThatKeepsTrickling) {
  EXPECT_EQ(FetchLimits{}.totalSeconds, 600);
  // A byte every 100 ms for up to kHold: never silent for a second, so only
  // the total limit can end it early.
  LoopbackServer server;
  const auto start = std::chrono::steady_clock::now();
  server.server().Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       if (std::chrono::steady_clock::now() - start > kHold) {
                                         sink.done();
                                         return true;
                                       }
                                       std::this_thread::sleep_for(100ms);
                                       return sink.write("t", 1);
                                     });
  });
  server.Start();
  SetFetchLimits({.connectTimeoutSeconds = 30, .stallSeconds = 30, .totalSeconds = 1});
  FailureLog log;
  Lines lines = kHeldLines;
  EXPECT_FALSE(Fetch(server.Url("/trickle"), lines).ok);
  EXPECT_EQ(lines, kHeldLines);
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHold);
  const std::vector<FetchFailure> failures = log.Take();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].cause.starts_with(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)))
      << failures[0].cause;
}

// ---- Compression ----

// body compressed by zlib: windowBits 31 gives gzip, 15 the zlib (deflate) form.
std::string Compressed(const std::string& body, int windowBits) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string out(deflateBound(&stream, body.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

TEST_F(PageFetcherTest, EncodedAnswersDecodeToThePlainLinesAndTheCounterShowsWireBytes) {
  const Lines plain = ManyLines();
  const std::string body = Joined(plain);
  const std::string gzip = Compressed(body, 31);
  std::string corrupt = gzip;
  for (size_t i = 20; i < 60; ++i) corrupt[i] = static_cast<char>(~corrupt[i]);
  struct Case {
    const char* name;
    const char* encoding;
    std::string wire;
    bool ok;
  };
  const Case cases[] = {
      {"plain", nullptr, body, true},
      {"gzip", "gzip", gzip, true},
      {"deflate", "deflate", Compressed(body, 15), true},
      {"corrupt gzip", "gzip", corrupt, false},
  };
  std::vector<std::string> acceptEncodings;
  std::mutex acceptLock;
  LoopbackServer server;
  server.server().Get(
      R"(/encoded/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        {
          std::lock_guard<std::mutex> lock(acceptLock);
          acceptEncodings.push_back(req.get_header_value("Accept-Encoding"));
        }
        const Case& c = cases[std::stoul(req.matches[1])];
        if (c.encoding) res.set_header("Content-Encoding", c.encoding);
        const std::string& wire = c.wire;
        res.set_content_provider(wire.size(), "application/octet-stream",
                                 [&wire](size_t offset, size_t length, httplib::DataSink& sink) {
                                   return sink.write(wire.data() + offset,
                                                     std::min<size_t>(length, 16384));
                                 });
      });
  server.Start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    FailureLog log;
    Lines lines = kHeldLines;
    const FetchOutcome outcome = Fetch(server.Url("/encoded/" + std::to_string(i)), lines);
    EXPECT_EQ(outcome.ok, c.ok);
    EXPECT_EQ(lines, c.ok ? plain : kHeldLines);
    const std::vector<FetchFailure> failures = log.Take();
    EXPECT_EQ(failures.size(), c.ok ? 0u : 1u);
    if (c.ok) {
      const std::optional<std::vector<int>> counts = CounterValues(outcome.printed);
      ASSERT_TRUE(counts) << outcome.printed;
      EXPECT_EQ(counts->back(), static_cast<int>(c.wire.size() / 1024.0 + 0.5));
    } else if (!failures.empty()) {
      EXPECT_TRUE(failures[0].cause.starts_with(curl_easy_strerror(CURLE_BAD_CONTENT_ENCODING)) ||
                  failures[0].cause.starts_with(curl_easy_strerror(CURLE_PARTIAL_FILE)))
          << failures[0].cause;
    }
  }
  std::lock_guard<std::mutex> lock(acceptLock);
  for (const std::string& accepted : acceptEncodings) {
    EXPECT_NE(accepted.find("gzip"), std::string::npos) << accepted;
    EXPECT_NE(accepted.find("deflate"), std::string::npos) << accepted;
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
      EXPECT_TRUE(Fetch(server.Url("/page/" + std::to_string(i)), lines).ok);
      EXPECT_EQ(lines, Lines{"page " + std::to_string(i)});
    }
  };
  fetchPages(3);
  EXPECT_EQ(connections.Count(), 3u) << "without a scope every fetch has its own connection";
  {
    const FetchJobScope job;
    CURL* const handle = CurrentJobHandle();
    EXPECT_NE(handle, nullptr);
    {
      const FetchJobScope nested;  // leaves the outer scope in force
    }
    EXPECT_EQ(CurrentJobHandle(), handle);
    fetchPages(5);
    EXPECT_EQ(CurrentJobHandle(), handle) << "one handle for every fetch of the job";
  }
  EXPECT_EQ(CurrentJobHandle(), nullptr);
  EXPECT_EQ(connections.Count(), 4u);
  {
    const FetchJobScope nextJob;  // a new job opens its own connection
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
  const FetchJobScope job;
  const std::string proxyText = proxy.Url();
  for (int i = 0; i < 3; ++i) {
    Lines lines;
    EXPECT_TRUE(Fetch(origin.Url("/p" + std::to_string(i)), lines, proxyText.c_str()).ok);
    EXPECT_EQ(lines, Lines{"from proxy"});
  }
  Lines lines;
  EXPECT_TRUE(Fetch(origin.Url("/direct"), lines).ok);
  EXPECT_EQ(lines, Lines{"from origin"});
  EXPECT_EQ(proxyLog.Take(),
            (std::vector<std::string>{origin.Url("/p0"), origin.Url("/p1"), origin.Url("/p2")}));
}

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

ConditionalFetch FetchIfChanged(const std::string& url, const PageValidators& held) {
  ConditionalFetch fetch{::FetchOutcome::kFailed, "held body", {"held tag", "held date"}, {}};
  StdoutCapture capture;
  fetch.outcome = FetchPageIntoIfChanged(url.c_str(), held, fetch.body, fetch.fresh, nullptr);
  fetch.printed = capture.Finish();
  return fetch;
}

TEST_F(PageFetcherTest, ConditionalFetchesAskByTheHeldVersion) {
  for (const bool inJob : {false, true}) {
    SCOPED_TRACE(inJob ? "inside a job scope" : "handle per fetch");
    std::optional<FetchJobScope> job;
    if (inJob) job.emplace();
    VersionedPage page;
    FailureLog failures;
    const PageValidators v1{"\"v1\"", "Sat, 01 Jul 2006 01:00:00 GMT"};

    const ConditionalFetch first = FetchIfChanged(page.Url(), {});
    EXPECT_EQ(first.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(first.body, "version 1\n");
    EXPECT_EQ(first.fresh.etag, v1.etag);
    EXPECT_EQ(first.fresh.lastModified, v1.lastModified);

    const ConditionalFetch same = FetchIfChanged(page.Url(), v1);
    EXPECT_EQ(same.outcome, ::FetchOutcome::kNotModified);
    EXPECT_EQ(same.body, "held body") << "the caller's copy stands";
    EXPECT_EQ(same.fresh.etag, "held tag");
    EXPECT_TRUE(CounterValues(same.printed).has_value()) << same.printed;

    page.SetVersion(2);
    const ConditionalFetch changed = FetchIfChanged(page.Url(), v1);
    EXPECT_EQ(changed.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(changed.body, "version 2\n");
    EXPECT_EQ(changed.fresh.etag, "\"v2\"");

    // Held by its date alone; then a plain fetch, which asks for nothing.
    EXPECT_EQ(FetchIfChanged(page.Url(), {"", "Sat, 01 Jul 2006 02:00:00 GMT"}).outcome,
              ::FetchOutcome::kNotModified);
    Lines lines;
    EXPECT_TRUE(Fetch(page.Url(), lines).ok);
    EXPECT_EQ(page.TakeAsked(), (std::vector<std::string>{"|", v1.etag + "|" + v1.lastModified,
                                                          v1.etag + "|" + v1.lastModified,
                                                          "|Sat, 01 Jul 2006 02:00:00 GMT", "|"}));
    EXPECT_TRUE(failures.Take().empty()) << "a 304 to a conditional request is no failure";
  }
}

TEST_F(PageFetcherTest, NotModifiedToAPlainRequestIsAFailedFetch) {
  RawAnswerServer server("HTTP/1.1 304 Not Modified\r\nETag: \"x\"\r\n\r\n");
  FailureLog failures;
  const ConditionalFetch fetch = FetchIfChanged(server.Url(), {});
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
    const ConditionalFetch fetch = FetchIfChanged(server.Url(), {});
    EXPECT_EQ(fetch.outcome, ::FetchOutcome::kFetched);
    EXPECT_EQ(fetch.body, "ab\n");
    EXPECT_EQ(fetch.fresh.etag, c.expected.etag);
    EXPECT_EQ(fetch.fresh.lastModified, c.expected.lastModified);
  }
}

TEST_F(PageFetcherTest, BoardWithoutValidatorsIsFetchedInFullEveryTime) {
  VersionedPage page(/*sendValidators=*/false);
  const ConditionalFetch first = FetchIfChanged(page.Url(), {});
  EXPECT_EQ(first.outcome, ::FetchOutcome::kFetched);
  EXPECT_TRUE(first.fresh.empty());
  // Nothing held: the next fetch is as plain as the first.
  const ConditionalFetch second = FetchIfChanged(page.Url(), first.fresh);
  EXPECT_EQ(second.outcome, ::FetchOutcome::kFetched);
  EXPECT_EQ(second.body, "version 1\n");
  EXPECT_EQ(page.TakeAsked(), (std::vector<std::string>{"|", "|"}));
}

}  // namespace
