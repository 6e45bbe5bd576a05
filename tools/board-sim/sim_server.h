// The simulated board and name-list site: serves a SimDay over HTTP on
// 127.0.0.1 only, with the faults a FaultInjector chooses.
//
//   GET  /vote/subback.html          the thread index
//   GET  /test/read.cgi/vote/KEY/    a thread page (404 for an unknown or not yet visible key)
//   GET  /test/read.cgi/vote/KEY/N   the page of post N alone (404 when not yet visible)
//   GET  /a06/pMMDD.html             the contest day's name list (404 for other days, or
//                                    always with missingNameList)
//   GET  /truth.json                 the ground truth (never faulted)
//   GET  /control/fault              the fault now in force, as setting text
//   POST /control/fault              body "none" or a fault setting: replaces the fault
//   GET  /control/connections        connections accepted so far, as "N\n"
//   GET  /control/conditional        conditional page requests so far and how many
//                                    were answered 304, as "asked N\nnot modified M\n"
//   GET  /control/bytes              bytes the link has carried so far, both ways, as "N\n"
//   POST /control/drop-connections   closes every kept connection that waits for
//                                    its next request (as a server's keep-alive
//                                    time-out would); answers "dropped N\n"
//   anything else                    404
//
// Pages and error bodies go out in gzip when the client accepts it (unless
// gzip is off), on kept-alive HTTP/1.1 connections (unless keep-alive is
// off), through a LinkRelay that adds the link's latency and bandwidth. A
// status fault of 503 or 429 carries a Retry-After header. Every page served
// in full carries an ETag and a Last-Modified, and a conditional request for
// the version served is answered 304 (page_versions.h), unless validators
// are off or a fault applies to the request, which then gets the page with
// its fault.
//
// In live mode the day unfolds while the server runs: over liveSeconds the
// visible part grows from the contest date's 00:00:00 to the day's last post.
//
// The server owns its copy of the day and the truth; the injector must outlive it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tools/board-sim/day_model.h"
#include "tools/board-sim/fault_injector.h"
#include "tools/board-sim/link_relay.h"
#include "tools/board-sim/page_versions.h"

namespace boardsim {

struct ServeOptions {
  bool live = false;
  double liveSeconds = 60;
  double stallSeconds = 600;  // how long a stalled response holds its connection
  int trickleMs = 50;         // pause between 256-byte pieces of a trickled response
  bool missingNameList = false;
  LinkModel link;
  bool keepAlive = true;        // false: every answer says "Connection: close"
  bool gzip = true;             // false: answers are never compressed
  int retryAfterSeconds = 120;  // Retry-After of a 503 or 429 status fault; 0 sends none
  bool validators = true;       // false: no ETag or Last-Modified, and never a 304
};

// A flag that waits can watch: Set() ends every pending and later WaitFor().
class StopLatch {
 public:
  void Set();
  bool IsSet() const;
  void Wait();
  // Waits up to `duration`; true when the latch was set.
  bool WaitFor(std::chrono::milliseconds duration);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

class SimServer {
 public:
  SimServer(SimDay day, std::string truthJson, ServeOptions options, FaultInjector& faults);
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port) and listens; returns the port, or -1
  // when the address cannot be bound, with *error (when given) set to the
  // system's reason. The live clock starts here.
  int Bind(int port, std::string* error = nullptr);
  // Accepts and serves connections until Stop(); false when the server could
  // not run. Returns once every connection has been closed.
  bool Serve();
  // Ends the waits of stalled and trickled responses and makes Serve() return.
  // Safe from any thread, any number of times, also before Serve().
  void Stop();

  // The moment of the day shown now (kWholeDay unless live and still unfolding).
  DayTime VisibleUntil() const;

  // Stalled responses now holding their connection open.
  int HeldResponses() const { return heldResponses_; }
  // Client connections accepted since Bind.
  int Connections() const { return relay_.Connections(); }
  // Closes the kept connections that wait for their next request; how many.
  int DropIdleConnections() { return relay_.DropIdleConnections(); }
  // Page requests that carried If-None-Match or If-Modified-Since, and those
  // of them answered 304.
  int ConditionalRequests() const { return conditionalRequests_; }
  int NotModifiedAnswers() const { return notModified_; }

 private:
  void Route();
  // Sets the page's validators and, when req asks for the version served and
  // no fault applies, answers 304; true when it did.
  bool AnswerIfUnchanged(const httplib::Request& req, httplib::Response& res,
                         const std::string& body, const FaultSetting& fault);
  void Deliver(const httplib::Request& req, httplib::Response& res, int status, std::string body,
               const char* type, const FaultSetting& fault);
  // body in gzip, made once for every distinct body while the cache has room.
  std::shared_ptr<const std::string> Gzipped(const std::string& body);
  void ServePage(PageClass page, const httplib::Request& req, httplib::Response& res);
  // Sends nothing until `hold` passes, the server stops or the client leaves.
  void HoldSilently(std::chrono::milliseconds hold, httplib::DataSink& sink);

  const SimDay day_;
  const std::string truthJson_;
  const ServeOptions options_;
  FaultInjector& faults_;
  DayTime dayEnd_ = 0;
  int upstreamPort_ = -1;
  std::chrono::steady_clock::time_point start_;
  StopLatch stop_;
  std::atomic<int> heldResponses_{0};
  std::atomic<int> conditionalRequests_{0};
  std::atomic<int> notModified_{0};
  PageVersions versions_;
  std::mutex gzipLock_;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> gzipCache_;
  size_t gzipCacheBytes_ = 0;
  httplib::Server http_;
  LinkRelay relay_;
};

}  // namespace boardsim
