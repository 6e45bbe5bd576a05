// An HTTP server on 127.0.0.1 and a free port, run on its own thread for the
// length of one test. Register handlers on server() before Start().
// The HTTP library gzips text/* answers for a client that asks, as the fetcher
// does, and holds streamed bytes back until its compressor flushes: a handler
// whose timing matters serves application/octet-stream.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <thread>

class LoopbackServer {
 public:
  LoopbackServer() = default;
  // Stops the server and joins its thread.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }

  // Binds a free loopback port and serves on a thread; returns once the server
  // accepts connections (waits at most five seconds, then throws).
  void Start();
  void Stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path.
  std::string Url(std::string_view path = "") const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};
