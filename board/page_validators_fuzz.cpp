// Fuzzes the validators a server sends: the input is the header lines of a
// page's answer, raw (any bytes, any line ends), served from loopback. The
// fetch keeps an ETag and a Last-Modified only when they can go back as they
// came: at most 256 bytes, no control byte. The next fetch of the page sends
// them back, and its request must hold exactly the request line, the
// library's own headers and the two conditions, each with its value whole:
// no header of the server's making.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board/page_fetcher.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/loopback_socket.h"

namespace {

// Answers every connection with the answer of the moment and keeps the
// requests' header blocks. Lives as long as the process.
class AnswerServer {
 public:
  AnswerServer() {
    uint16_t port = 0;
    listener_ = LoopbackSocket(16, &port);
    if (listener_ < 0) std::abort();
    url_ = "http://127.0.0.1:" + std::to_string(port) + "/page";
    std::thread([this] { Serve(); }).detach();
  }

  const std::string& url() const { return url_; }
  void SetAnswer(std::string answer) {
    std::lock_guard lock(lock_);
    answer_ = std::move(answer);
    requests_.clear();
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(lock_);
    return requests_;
  }

 private:
  void Serve() {
    for (;;) {
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      timeval wait{2, 0};
      setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos && request.size() < (1 << 16)) {
        const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::string answer;
      {
        std::lock_guard lock(lock_);
        requests_.push_back(request);
        answer = answer_;
      }
      send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
      shutdown(connection, SHUT_WR);
      close(connection);
    }
  }

  int listener_ = -1;
  std::string url_;
  std::mutex lock_;
  std::string answer_;
  std::vector<std::string> requests_;
};

bool Sendable(const std::string& value) {
  if (value.size() > 256) return false;
  for (const unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The request's header lines after its request line.
std::vector<std::string_view> HeaderLines(std::string_view request) {
  std::vector<std::string_view> lines;
  const size_t end = request.find("\r\n\r\n");
  FUZZ_CHECK(end != std::string_view::npos);
  request = request.substr(0, end + 2);
  size_t start = request.find("\r\n") + 2;
  while (start < request.size()) {
    const size_t lineEnd = request.find("\r\n", start);
    lines.push_back(request.substr(start, lineEnd - start));
    start = lineEnd + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Never destroyed: its thread serves until the process ends.
  static AnswerServer& server = *new AnswerServer;
  static Env& env = *[] {
    auto* made = new Env;
    made->limits = {5, 5, 10};
    return made;
  }();
  const std::string headers(reinterpret_cast<const char*>(data), size);
  server.SetAnswer("HTTP/1.1 200 OK\r\n" + headers + "\r\nContent-Length: 3\r\n\r\nok\n");
  std::vector<std::string> lines;
  PageValidators fresh;
  if (FetchPageLinesIfChanged(env, server.url().c_str(), PageValidators(), lines, fresh, nullptr) !=
      FetchOutcome::kFetched)
    return 0;
  FUZZ_CHECK(Sendable(fresh.etag) && Sendable(fresh.lastModified));
  if (fresh.empty()) return 0;

  PageValidators again;
  FetchPageLinesIfChanged(env, server.url().c_str(), fresh, lines, again, nullptr);
  const std::vector<std::string> requests = server.Requests();
  FUZZ_CHECK(requests.size() == 2);
  for (const std::string_view line : HeaderLines(requests[1])) {
    if (line.starts_with("If-None-Match: ")) {
      FUZZ_CHECK(line.substr(15) == fresh.etag);
    } else if (line.starts_with("If-Modified-Since: ")) {
      FUZZ_CHECK(line.substr(19) == fresh.lastModified);
    } else {
      FUZZ_CHECK(line.starts_with("Host: ") || line.starts_with("Accept: ") ||
                 line.starts_with("Accept-Encoding: "));
    }
  }
  return 0;
}
