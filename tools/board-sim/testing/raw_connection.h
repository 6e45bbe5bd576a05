// Test helper: a plain TCP client on 127.0.0.1, to see exactly which bytes
// of a response arrive and when the server closes. Every read has a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace boardsim::testing_support {

// Sends one GET over a bare socket and keeps the bytes of the answer exactly as they arrive.
// ReadUntil is the only place that reads. It appends to received_ and sets closed_, and the other
// queries work on those two. Get has to succeed before reading makes sense, and a failed connect
// shows up there as false.
class RawConnection {
 public:
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { Close(); }

  // Resetting fd_ keeps the destructor from closing the number again after the system may have
  // given it to another file.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  // "Connection: close" asks the server to hang up after its answer, which WaitForClose can then
  // observe. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a signal that
  // would end the test program. A partial send counts as failure.
  bool Get(const std::string& path) {
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    return connected_ && send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(request.size());
  }

  // Reads until `enough` holds, the peer closes, or `wait` passes. Returns
  // true when `enough` held.
  template <typename Enough>
  bool ReadUntil(Enough enough, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The condition is tested before any read, so bytes from an earlier call can satisfy it at
    // once. It is also tested once more after the peer closes.
    while (!enough(received_)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || closed_) return false;
      pollfd p{fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes back to the deadline check above.
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // 0 is an orderly close and a negative result an error such as a reset. Both count as
      // closed.
      if (n <= 0) {
        closed_ = true;
      } else {
        received_.append(buffer, static_cast<size_t>(n));
      }
    }
    return true;
  }

  bool WaitForClose(std::chrono::milliseconds wait) {
    return ReadUntil([this](const std::string&) { return closed_; }, wait) || closed_;
  }

  const std::string& received() const { return received_; }
  bool closed() const { return closed_; }
  // Index of the first body byte, or npos while the headers are incomplete. Callers that subtract
  // it must rule out npos first.
  size_t HeaderEnd() const {
    const size_t end = received_.find("\r\n\r\n");
    return end == std::string::npos ? end : end + 4;
  }
  // 16 is the length of "Content-Length: ", and stoul stops at the line end. The result is 0 when
  // the header is absent.
  size_t ContentLength() const {
    const size_t at = received_.find("Content-Length: ");
    return at == std::string::npos ? 0 : std::stoul(received_.substr(at + 16));
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  // Set when the peer ends the connection, not by Close() on this side.
  bool closed_ = false;
  std::string received_;
};

}  // namespace boardsim::testing_support
