/*
 * Serves the generated day over HTTP, with live growth, validators, compression and injected
 * faults. Clients connect to the relay, which passes their bytes to an HTTP server on a loopback
 * port of its own. Page requests go through ServePage, which draws the fault and renders the page,
 * and then Deliver, which settles status, 304, encoding and how the body leaves; control and truth
 * routes answer directly. Bind has to succeed before Serve, which blocks until the stop latch is
 * set, and the same latch cuts stalls and trickles short.
 */
#include "tools/board-sim/sim_server.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "tools/board-sim/board_order.h"
#include "tools/board-sim/gzip_body.h"
#include "tools/board-sim/page_layout.h"

namespace boardsim {

namespace {

constexpr const char* kHtml = "text/html; charset=Shift_JIS";
constexpr const char* kText = "text/plain";
constexpr size_t kTricklePiece = 256;
// The HTTP library keeps one pool thread on a connection for as long as it is open, so this also
// limits how many connections are served at once; stalled and idle kept ones count too.
constexpr size_t kHandlerThreads = 32;
// Room for the gzip forms of a busy day's pages; past it the cache starts over.
constexpr size_t kGzipCacheBytes = size_t{64} << 20;
// Requests one kept connection may carry: no practical limit.
constexpr size_t kKeptRequests = 1000000;

bool IsLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address == "::ffff:127.0.0.1";
}

std::chrono::milliseconds Millis(double seconds) {
  return std::chrono::milliseconds(static_cast<long long>(std::max(0.0, seconds) * 1000.0));
}

}  // namespace

// The flag changes under the mutex, so a waiter cannot miss it between its test and its sleep.
// Notifying after the unlock spares woken threads a wait for that mutex. Nothing here clears the
// flag again.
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

// Returns true when the stop came, at once if it was already set, and false when the time ran out.
// Callers use it as a pause that a stop can interrupt.
bool StopLatch::WaitFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, duration, [this] { return set_; });
}

SimServer::SimServer(SimDay day, std::string truthJson, ServeOptions options, FaultInjector& faults)
    : day_(std::move(day)),
      truthJson_(std::move(truthJson)),
      options_(options),
      faults_(faults),
      relay_(options.link) {
  // The latest post of the day marks the end of the live clock. Reading posts.back() relies on
  // each thread's posts being in time order.
  for (const SimThread& thread : day_.threads) {
    if (!thread.posts.empty()) dayEnd_ = std::max(dayEnd_, thread.posts.back().time);
  }
  start_ = std::chrono::steady_clock::now();
  http_.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
  // A kept connection waits five seconds for its next request, as common
  // servers do; Stop() closes idle ones at once through the relay.
  http_.set_keep_alive_timeout(5);
  http_.set_keep_alive_max_count(options_.keepAlive ? kKeptRequests : 1);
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
  // The handlers registered here capture this, so the server object must stay where it is while
  // they can run.
  Route();
}

int SimServer::Bind(int port, std::string* error) {
  // Restarts the live clock, so time spent between construction and binding does not count as part
  // of the day.
  start_ = std::chrono::steady_clock::now();
  std::string reason;
  const int bound = relay_.Bind(port, &reason);
  if (bound < 0) {
    if (error) *error = reason;
    return -1;
  }
  // The HTTP server itself listens on a free port that only the relay uses.
  upstreamPort_ = http_.bind_to_any_port("127.0.0.1");
  if (upstreamPort_ <= 0) {
    if (error) *error = "cannot bind the server behind the link";
    return -1;
  }
  return bound;
}

// Runs the accept loop on a second thread while the calling thread waits for the latch and then
// does the whole shutdown. The result is that of the accept loop.
bool SimServer::Serve() {
  std::atomic<bool> listening{true};
  bool served = false;
  relay_.Start(upstreamPort_);
  std::thread listener([&] {
    served = http_.listen_after_bind();
    // Cleared before the latch is set, so that when the loop ends by itself the waiting thread
    // sees this and skips the wait for a running loop.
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
  // The relay stops first because that closes idle kept connections; otherwise their handler
  // threads could sit out the keep-alive timeout and delay the join.
  relay_.Stop();
  http_.stop();
  // The join also makes the listener's write to served visible before it is returned.
  listener.join();
  return served;
}

// Sets the latch and returns without waiting. The shutdown happens in Serve, so the server must
// not be destroyed before Serve has returned.
void SimServer::Stop() {
  stop_.Set();
}

DayTime SimServer::VisibleUntil() const {
  if (!options_.live || options_.liveSeconds <= 0) return kWholeDay;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  if (elapsed >= options_.liveSeconds) return kWholeDay;
  // Scales the elapsed share of the live span to the day. With the last post at 80000 s and a span
  // of 100 s, 25 s after the start posts up to 20000 s (05:33:20) are visible.
  return static_cast<DayTime>(static_cast<double>(dayEnd_) * elapsed / options_.liveSeconds);
}

// Sends nothing for the given time, in slices of at most 100 ms: a hold of 250 ms waits about 100,
// 100 and 50. A stop or a lost client ends it early.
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

// The library tries handlers in the order of registration, so the catch-all patterns have to stay
// last. Control routes bypass Deliver, which lets a fault that hits all pages still be read and
// replaced.
void SimServer::Route() {
  http_.Get(kIndexPath, [this](const httplib::Request& req, httplib::Response& res) {
    ServePage(PageClass::kIndex, req, res);
  });
  http_.Get(R"(/test/read\.cgi/vote/([0-9A-Za-z]+)/)",
            [this](const httplib::Request& req, httplib::Response& res) {
              ServePage(PageClass::kThread, req, res);
            });
  // One post, as the audit page links to it: "KEY/NUMBER".
  http_.Get(R"(/test/read\.cgi/vote/([0-9A-Za-z]+)/([0-9]{1,9}))",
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
  // The body is parsed in full before Set, so a malformed setting gets a 400 and leaves the
  // current fault in force.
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
  http_.Get("/control/connections", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(Connections()) + "\n", kText);
  });
  http_.Get("/control/conditional", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content("asked " + std::to_string(ConditionalRequests()) + "\nnot modified " +
                        std::to_string(NotModifiedAnswers()) + "\n",
                    kText);
  });
  http_.Get("/control/bytes", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::to_string(relay_.BytesCarried()) + "\n", kText);
  });
  http_.Post("/control/drop-connections",
             [this](const httplib::Request& req, httplib::Response& res) {
               if (!IsLoopback(req.remote_addr)) {
                 res.status = 403;
                 res.set_content("control is for loopback clients only\n", kText);
                 return;
               }
               res.set_content("dropped " + std::to_string(DropIdleConnections()) + "\n", kText);
             });
  const auto notFound = [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("404 Not Found\n", kText);
  };
  http_.Get(".*", notFound);
  http_.Post(".*", notFound);
}

void SimServer::ServePage(PageClass page, const httplib::Request& req, httplib::Response& res) {
  // Drawn once per request and before the page is looked up, so a fault can also hit a request
  // that ends in 404.
  const FaultSetting fault = faults_.Decide(page);
  // Taken once, so the visibility test and the rendering below use the same moment even while the
  // live day advances.
  const DayTime visible = VisibleUntil();
  switch (page) {
    case PageClass::kIndex:
      Deliver(req, res, 200, RenderIndex(day_, visible), kHtml, fault);
      return;
    case PageClass::kThread: {
      const std::string key = req.matches[1];
      for (const SimThread& thread : day_.threads) {
        // A thread without a visible post counts as missing, in line with the index, which leaves
        // it out.
        if (thread.key != key || VisiblePostCount(thread, visible) == 0) continue;
        // The thread route has one capture group and the post route two, so a missing second group
        // means the whole thread was asked for.
        if (req.matches.size() < 3 || req.matches[2].length() == 0) {
          Deliver(req, res, 200, RenderThreadPage(day_, thread, visible), kHtml, fault);
          return;
        }
        // The route admits one to nine digits, so stoul gets at most 999999999 and cannot
        // overflow. Number 0 passes the route but names no post, which leaves the page empty.
        std::string page = RenderPostPage(day_, thread, std::stoul(req.matches[2].str()), visible);
        // Leaves the loop only; the break behind it leaves the switch, and the request ends in the
        // 404 below.
        if (page.empty()) break;
        Deliver(req, res, 200, std::move(page), kHtml, fault);
        return;
      }
      break;
    }
    case PageClass::kNameList:
      // The route matches any four digits, so the exact path decides: a list for another date is a
      // 404.
      if (!options_.missingNameList && req.path == NameListPath(day_.date)) {
        Deliver(req, res, 200, RenderNameList(day_), kHtml, fault);
        return;
      }
      break;
  }
  Deliver(req, res, 404, "404 Not Found\n", kText, fault);
}

// Returns the compressed form of body, cached under the full text, so a page that grows gets a new
// entry. The shared pointer keeps bytes alive for answers still being sent when the cache is
// cleared.
std::shared_ptr<const std::string> SimServer::Gzipped(const std::string& body) {
  {
    std::lock_guard lock(gzipLock_);
    if (const auto found = gzipCache_.find(body); found != gzipCache_.end()) return found->second;
  }
  // Compression runs outside the lock so that other handlers are not held up. Two threads may
  // therefore compress the same body; emplace then keeps the entry that came first.
  auto gzipped = std::make_shared<const std::string>(GzipBytes(body));
  std::lock_guard lock(gzipLock_);
  if (gzipCacheBytes_ + body.size() > kGzipCacheBytes) {
    gzipCache_.clear();
    gzipCacheBytes_ = 0;
  }
  gzipCacheBytes_ += body.size() + gzipped->size();
  gzipCache_.emplace(body, gzipped);
  return gzipped;
}

bool SimServer::AnswerIfUnchanged(const httplib::Request& req, httplib::Response& res,
                                  const std::string& body, const FaultSetting& fault) {
  const std::string ifNoneMatch = req.get_header_value("If-None-Match");
  const std::string ifModifiedSince = req.get_header_value("If-Modified-Since");
  const bool conditional = !ifNoneMatch.empty() || !ifModifiedSince.empty();
  // Counted before the validators option is looked at, so requests are counted even when none can
  // be answered with 304. Status faults and 404s do not reach this point.
  if (conditional) ++conditionalRequests_;
  if (!options_.validators) return false;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Has to come before Unchanged, which compares the request with the version Seen gave last; the
  // other way round, a changed page would be judged by its old version.
  const PageVersion version = versions_.Seen(req.path, body, now);
  res.set_header("ETag", version.etag);
  res.set_header("Last-Modified", version.lastModified);
  // Set here as well because a 304 returns from Deliver before its own Vary line.
  if (options_.gzip) res.set_header("Vary", "Accept-Encoding");
  // A request that a fault hits gets the page with its fault instead.
  if (!conditional || fault.kind != FaultKind::kNone ||
      !versions_.Unchanged(req.path, ifNoneMatch, ifModifiedSince))
    return false;
  ++notModified_;
  res.status = 304;
  return true;
}

void SimServer::Deliver(const httplib::Request& req, httplib::Response& res, int status,
                        std::string body, const char* type, const FaultSetting& fault) {
  // A status fault replaces the page altogether and skips the validators, even when the configured
  // status is 200. The new body is then encoded and sent like any other.
  if (fault.kind == FaultKind::kStatus) {
    status = fault.status;
    body = "simulated fault: status " + std::to_string(fault.status) + "\n";
    type = kText;
    if ((status == 503 || status == 429) && options_.retryAfterSeconds > 0)
      res.set_header("Retry-After", std::to_string(options_.retryAfterSeconds));
  } else if (status == 200 && AnswerIfUnchanged(req, res, body, fault)) {
    return;
  }
  res.status = status;
  // Every body leaves through a sized provider, which the HTTP library never
  // compresses on its own: the simulator alone decides the encoding.
  std::shared_ptr<const std::string> wire;
  // Sends gzip even if the client did not ask for it or compression is off. The bytes are copied
  // first, because the cached form is shared with healthy answers.
  if (fault.kind == FaultKind::kCorruptGzip) {
    std::string broken = *Gzipped(body);
    // Past the 10-byte header, so the stream is recognised and then fails.
    for (size_t i = 10; i < std::min(broken.size(), size_t{40}); ++i)
      broken[i] = static_cast<char>(~broken[i]);
    wire = std::make_shared<const std::string>(std::move(broken));
    res.set_header("Content-Encoding", "gzip");
  } else if (options_.gzip && !body.empty() &&
             AcceptsGzip(req.get_header_value("Accept-Encoding"))) {
    wire = Gzipped(body);
    res.set_header("Content-Encoding", "gzip");
  } else {
    wire = std::make_shared<const std::string>(std::move(body));
  }
  // set_header adds a header rather than replacing one, so the test avoids a second Vary after
  // AnswerIfUnchanged.
  if (options_.gzip && !res.has_header("Vary")) res.set_header("Vary", "Accept-Encoding");
  const size_t size = wire->size();
  // An empty body leaves as plain content, so stall, reset and trickle have no effect on it.
  if (size == 0) {
    res.set_content("", type);
    return;
  }
  switch (fault.kind) {
    case FaultKind::kStall: {
      const auto hold = Millis(options_.stallSeconds);
      res.set_content_provider(size, type, [this, hold](size_t, size_t, httplib::DataSink& sink) {
        HoldSilently(hold, sink);
        // Returning false aborts the answer after the hold: the announced length never arrives.
        return false;
      });
      return;
    }
    case FaultKind::kReset:
      res.set_content_provider(size, type, [wire](size_t offset, size_t, httplib::DataSink& sink) {
        const size_t half = wire->size() / 2;
        // The first call sends half the body, and the second, now at an offset above 0, aborts. Of
        // 1001 announced bytes the client gets 500; a one-byte body sends none.
        if (offset > 0 || half == 0) return false;
        return sink.write(wire->data(), half);
      });
      return;
    case FaultKind::kTrickle: {
      const auto pause = std::chrono::milliseconds(std::max(0, options_.trickleMs));
      res.set_content_provider(
          size, type, [this, wire, pause](size_t offset, size_t length, httplib::DataSink& sink) {
            // The first piece leaves without a pause: 600 bytes go out as 256, 256 and 88 with two
            // pauses between them. A stop during a pause aborts the answer.
            if (offset > 0 && stop_.WaitFor(pause)) return false;
            return sink.write(wire->data() + offset, std::min(length, kTricklePiece));
          });
      return;
    }
    default:
      // Also serves status and corrupt-gzip faults, whose change is already in the bytes.
      // Capturing wire by value keeps them alive, since the library calls the provider after
      // Deliver has returned.
      res.set_content_provider(size, type,
                               [wire](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(wire->data() + offset, length);
                               });
      return;
  }
}

}  // namespace boardsim
