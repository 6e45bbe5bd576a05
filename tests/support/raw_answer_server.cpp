/*
 * Answers each connection on a loopback port with the same fixed bytes, whatever the request says,
 * one connection at a time on a thread that runs from construction to destruction.
 */
#include "tests/support/raw_answer_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "tests/support/loopback_socket.h"

RawAnswerServer::RawAnswerServer(std::string answer) : answer_(std::move(answer)) {
  uint16_t port = 0;
  listener_ = LoopbackSocket(8, &port);
  if (listener_ < 0) throw std::runtime_error("cannot listen on loopback");
  port_ = port;
  thread_ = std::thread([this] { Serve(); });
}

RawAnswerServer::~RawAnswerServer() {
  // The flag must be set before the join, or the join would wait for Serve's own deadline; the
  // listener is closed last because Serve polls it until it returns.
  stopped_ = true;
  thread_.join();
  close(listener_);
}

std::string RawAnswerServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the request's header block (bounded by a second of silence), sends
// the answer and closes the connection.
void RawAnswerServer::Serve() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!stopped_ && std::chrono::steady_clock::now() < deadline) {
    pollfd incoming{listener_, POLLIN, 0};
    // The 50 ms timeout bounds how long an idle loop takes to notice stopped_.
    if (poll(&incoming, 1, 50) <= 0) continue;
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::string request;
    char buffer[4096];
    pollfd readable{connection, POLLIN, 0};
    // The blank line may arrive split across reads, so the whole text so far is searched each
    // time.
    while (request.find("\r\n\r\n") == std::string::npos && poll(&readable, 1, 1000) > 0) {
      const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<size_t>(n));
    }
    // MSG_NOSIGNAL keeps a client that has already hung up from ending the process with SIGPIPE.
    send(connection, answer_.data(), answer_.size(), MSG_NOSIGNAL);
    close(connection);
  }
}
