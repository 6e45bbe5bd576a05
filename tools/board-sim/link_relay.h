// The simulated link between the board and its client: a TCP relay on
// 127.0.0.1 in front of the simulator's HTTP server that delays and paces what
// the server answers, as a real network would, and counts the connections.
//
// The model, per connection: a new connection costs one latency before its
// first request is read (the handshake's round trip); every answer's first
// byte leaves no sooner than one latency after its request arrived; answer
// bytes leave no faster than the bandwidth. Requests travel at once. The
// relay does not read HTTP: an answer starts with the first server byte after
// a request.
//
// Thread-safe: Connections and DropIdleConnections may be called from any
// thread while the relay runs. The relay owns its sockets and threads; Stop
// (or the destructor) closes every one of them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace boardsim {

struct LinkModel {
  int latencyMs = 0;  // round trip added per answer and per new connection; 0: none
  long bandwidthKbit =
      0;  // answer bytes paced to this many kilobits (1000 bits) a second; 0: no limit
};

class LinkRelay {
 public:
  explicit LinkRelay(LinkModel link);
  ~LinkRelay();
  LinkRelay(const LinkRelay&) = delete;
  LinkRelay& operator=(const LinkRelay&) = delete;

  // Binds and listens on 127.0.0.1:port (0: a free port). Returns the port, or
  // -1 with *error set to the system's reason (strerror text).
  int Bind(int port, std::string* error);
  // Relays every accepted connection to 127.0.0.1:upstreamPort, on threads of
  // its own, until Stop.
  void Start(int upstreamPort);
  // Closes the listener and every connection, and joins the threads. Safe
  // any number of times.
  void Stop();

  // Connections accepted since Bind.
  int Connections() const { return connections_.load(); }
  // Bytes passed on since Bind, requests and answers together.
  uint64_t BytesCarried() const { return bytesCarried_.load(); }
  // Closes every connection that waits for its next request (its last answer
  // has been passed on whole, as far as the server sent it); returns how many.
  // The client sees a kept connection closed by the server.
  int DropIdleConnections();

 private:
  struct Connection;
  void AcceptLoop();
  void Relay(Connection& connection);
  // Waits until `duration` passed (true) or the relay stops (false).
  bool Pause(std::chrono::nanoseconds duration);
  void ReapFinished();

  const LinkModel link_;
  const double bytesPerSecond_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};  // readable once Stop began
  int upstreamPort_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<uint64_t> bytesCarried_{0};
  std::mutex lock_;
  std::list<std::unique_ptr<Connection>> active_;
  std::thread acceptor_;
  bool stopped_ = false;
};

}  // namespace boardsim
