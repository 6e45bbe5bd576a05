// The time limits of a fetch: connecting, silence, and the slow page that
// keeps sending.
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
#include "tests/support/loopback_socket.h"
#include "tests/support/output_capture.h"
#include "tests/support/page_fetches.h"
#include "tests/support/raw_answer_server.h"

namespace page_fetcher_test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// ---- Limits ----

TEST_F(PageFetcherTest, DefaultLimitsAllowHalfAMinuteToConnectAndAMinuteOfSilence) {
  EXPECT_EQ(env_.limits.connectTimeoutSeconds, 30);
  EXPECT_EQ(env_.limits.stallSeconds, 60);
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
  env_.limits = {.connectTimeoutSeconds = 30, .stallSeconds = 1};
  for (const auto& [name, route] : cases) {
    SCOPED_TRACE(name);
    HoldingServer server;
    server.loop.server().Get("/page",
                             [&server, route](const httplib::Request&, httplib::Response& res) {
                               route(server.gate, res);
                             });
    server.loop.Start();
    Lines lines = kHeldLines;
    EXPECT_FALSE(Fetch(env_, server.loop.Url("/page"), lines).ok);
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
  env_.limits = {.connectTimeoutSeconds = 1, .stallSeconds = 1};
  Lines lines;
  EXPECT_TRUE(Fetch(env_, server.Url("/slow"), lines).ok);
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
    env_.limits = {.connectTimeoutSeconds = 30, .stallSeconds = stallSeconds};
    Lines lines;
    EXPECT_TRUE(Fetch(env_, server.Url("/page"), lines).ok);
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
    listener_ = LoopbackSocket(0, &port_);
    if (listener_ < 0) throw std::runtime_error("cannot listen on loopback");
    FillQueue();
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
  void FillQueue() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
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
  uint16_t port_ = 0;
  std::vector<int> fillers_;
  Gate gate_;
  std::atomic<bool> released_ = false;
  std::thread server_;
};

TEST_F(PageFetcherTest, FailsWhenItCannotConnectWithinTheConnectLimit) {
  FullListener listener;
  env_.limits = {.connectTimeoutSeconds = 1, .stallSeconds = 30};
  Lines lines = kHeldLines;
  EXPECT_FALSE(Fetch(env_, listener.Url(), lines).ok);
  EXPECT_EQ(lines, kHeldLines);
}

}  // namespace
}  // namespace page_fetcher_test
