#include "tools/board-sim/sim_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/page_layout.h"

namespace boardsim {

namespace {

constexpr const char* kHtml = "text/html; charset=Shift_JIS";
constexpr const char* kText = "text/plain";
constexpr size_t kTricklePiece = 256;
constexpr size_t kHandlerThreads = 32;

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::max(0.0, seconds) * 1000.0));
}

}  // namespace

void StopLatch::Set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool StopLatch::IsSet() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void StopLatch::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return set_; });
}

bool StopLatch::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return set_; });
}

SimServer::SimServer(SimDay day, std::string truthJson, ServeOptions options, FaultInjector& faults)
    : day_(std::move(day)), truthJson_(std::move(truthJson)), options_(options), faults_(faults) {
  for (const SimThread& thread : day_.threads) {
    if (!thread.posts.empty()) dayEnd_ = std::max(dayEnd_, thread.posts.back().time);
  }
  start_ = std::chrono::steady_clock::now();
  http_.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  // Short keep-alive and read waits let Stop() end idle connections quickly.
  http_.set_keep_alive_timeout(1);
  http_.set_read_timeout(5, 0);
  http_.set_write_timeout(5, 0);
  // Headers and body leave in separate writes; without this, a client that
  // reuses its connection waits out the peer's delayed acknowledgement (about
  // 40 ms) on every page, which no real board costs.
  http_.set_tcp_nodelay(true);
  // The library's default also sets SO_REUSEPORT, which would let a second
  // simulator share the port and take half of the requests: a busy port must
  // make Bind fail instead.
  http_.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  Route();
}

int SimServer::Bind(int port) {
  start_ = std::chrono::steady_clock::now();
  if (port == 0) return http_.bind_to_any_port("127.0.0.1");
  return http_.bind_to_port("127.0.0.1", port) ? port : -1;
}

bool SimServer::Serve() {
  std::atomic<bool> listening{true};
  bool served = false;
  std::thread listener([&] {
    served = http_.listen_after_bind();
    listening = false;
    stop_.Set();
  });
  stop_.Wait();
  // A stop that comes before the accept loop runs would be lost: wait until
  // the loop runs (or has ended) before stopping it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (listening && !http_.is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  http_.stop();
  listener.join();
  return served;
}

void SimServer::Stop() {
  stop_.Set();
}

DayTime SimServer::VisibleUntil() const {
  if (!options_.live || options_.liveSeconds <= 0) return kWholeDay;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed >= options_.liveSeconds) return kWholeDay;
  return static_cast<DayTime>(static_cast<double>(dayEnd_) * elapsed / options_.liveSeconds);
}

void SimServer::HoldSilently(std::chrono::milliseconds hold, httplib::DataSink& sink) {
  ++heldResponses_;
  const auto until = std::chrono::steady_clock::now() + hold;
  // Wake now and then to notice a client that gave up, so that abandoned
  // stalls do not use up the handler threads.
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    const auto slice = std::min(std::chrono::duration_cast<std::chrono::milliseconds>(until - now),
                                std::chrono::milliseconds(100));
    if (stop_.WaitFor(slice) || !sink.is_writable()) break;
  }
  --heldResponses_;
}

void SimServer::Route() {
  http_.Get(kIndexPath, [this](const httplib::Request& req, httplib::Response& res) {
    ServePage(PageClass::kIndex, req, res);
  });
  http_.Get(R"(/test/read\.cgi/vote/([0-9A-Za-z]+)/)",
            [this](const httplib::Request& req, httplib::Response& res) {
              ServePage(PageClass::kThread, req, res);
            });
  http_.Get(R"(/a06/p[0-9]{4}\.html)", [this](const httplib::Request& req, httplib::Response& res) {
    ServePage(PageClass::kNameList, req, res);
  });
  http_.Get("/truth.json", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(truthJson_, "application/json");
  });
  http_.Get("/control/fault", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(FormatFaultSetting(faults_.Get()) + "\n", kText);
  });
  http_.Post("/control/fault", [this](const httplib::Request& req, httplib::Response& res) {
    if (!IsLoopback(req.remote_addr)) {
      res.status = 403;
      res.set_content("control is for loopback clients only\n", kText);
      return;
    }
    std::string error;
    const auto setting = ParseFaultSetting(req.body, &error);
    if (!setting) {
      res.status = 400;
      res.set_content("bad fault setting: " + error + "\n", kText);
      return;
    }
    faults_.Set(*setting);
    res.set_content("fault: " + FormatFaultSetting(*setting) + "\n", kText);
  });
  const auto notFound = [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("404 Not Found\n", kText);
  };
  http_.Get(".*", notFound);
  http_.Post(".*", notFound);
}

void SimServer::ServePage(PageClass page, const httplib::Request& req, httplib::Response& res) {
  const FaultSetting fault = faults_.Decide(page);
  const DayTime visible = VisibleUntil();
  switch (page) {
    case PageClass::kIndex:
      Deliver(res, 200, RenderIndex(day_, visible), kHtml, fault);
      return;
    case PageClass::kThread: {
      const std::string key = req.matches[1];
      for (const SimThread& thread : day_.threads) {
        if (thread.key == key && VisiblePostCount(thread, visible) > 0) {
          Deliver(res, 200, RenderThreadPage(day_, thread, visible), kHtml, fault);
          return;
        }
      }
      break;
    }
    case PageClass::kNameList:
      if (!options_.missingNameList && req.path == NameListPath(day_.date)) {
        Deliver(res, 200, RenderNameList(day_), kHtml, fault);
        return;
      }
      break;
  }
  Deliver(res, 404, "404 Not Found\n", kText, fault);
}

void SimServer::Deliver(httplib::Response& res, int status, std::string body, const char* type,
                        const FaultSetting& fault) {
  if (fault.kind == FaultKind::kStatus) {
    res.status = fault.status;
    res.set_content("simulated fault: status " + std::to_string(fault.status) + "\n", kText);
    return;
  }
  res.status = status;
  if (fault.kind == FaultKind::kNone || body.empty()) {
    res.set_content(std::move(body), type);
    return;
  }
  const auto shared = std::make_shared<const std::string>(std::move(body));
  const size_t size = shared->size();
  switch (fault.kind) {
    case FaultKind::kStall: {
      const auto hold = Millis(options_.stallSeconds);
      res.set_content_provider(size, type, [this, hold](size_t, size_t, httplib::DataSink& sink) {
        HoldSilently(hold, sink);
        return false;
      });
      return;
    }
    case FaultKind::kReset:
      res.set_content_provider(size, type,
                               [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                 const size_t half = shared->size() / 2;
                                 if (offset > 0 || half == 0) return false;
                                 return sink.write(shared->data(), half);
                               });
      return;
    case FaultKind::kTrickle: {
      const auto pause = std::chrono::milliseconds(std::max(0, options_.trickleMs));
      res.set_content_provider(
          size, type, [this, shared, pause](size_t offset, size_t length, httplib::DataSink& sink) {
            if (offset > 0 && stop_.WaitFor(pause)) return false;
            return sink.write(shared->data() + offset, std::min(length, kTricklePiece));
          });
      return;
    }
    default:
      res.set_content(*shared, type);
      return;
  }
}

}  // namespace boardsim
