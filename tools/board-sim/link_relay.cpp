/*
 * Relays each accepted loopback client to the upstream port on a thread of its own, holding back
 * and pacing the server's bytes. Bind must succeed before Start, which runs AcceptLoop; that loop
 * reaps ended connections and starts one Relay per client. Stop writes a byte into the stop pipe,
 * which the accept loop, the relays and Pause all poll. The relay's lock_ guards the connection
 * list and the stopped flag, while each connection's lock guards its idle flag and the closing of
 * its sockets; where both are needed, lock_ is taken first.
 */
#include "tools/board-sim/link_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace boardsim {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of an answer that leave in one paced piece: about a millisecond of the
// link, at least one segment.
constexpr double kPieceSeconds = 0.001;
constexpr size_t kMinPiece = 1460;
constexpr size_t kMaxPiece = 64 * 1024;
// Server bytes held back at most before the relay stops reading the server.
constexpr size_t kMaxBuffered = 1 << 20;
// A paced piece that leaves this much late still keeps the link's schedule,
// so that wake-up delays do not add up over a long answer.
constexpr auto kSlack = std::chrono::milliseconds(2);

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void NoDelay(int fd) {
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int ConnectLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  NoDelay(fd);
  return fd;
}

// A send may take only part of the data, so this repeats until all has gone. It blocks while the
// peer does not read, and MSG_NOSIGNAL turns a closed peer into a false result instead of SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

// A moment already past becomes zero, since ppoll rejects a negative timeout. 1.5 seconds become
// {1, 500000000}.
timespec Timeout(Clock::duration left) {
  const auto nanos =
      std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  return {static_cast<time_t>(nanos / 1000000000), static_cast<long>(nanos % 1000000000)};
}

}  // namespace

// One client connection and the server connection it is relayed to. The
// sockets are closed only under `lock`, so DropIdleConnections never touches
// a descriptor number that was reused.
struct LinkRelay::Connection {
  std::mutex lock;
  int client = -1;
  int server = -1;
  bool idle = false;
  std::atomic<bool> finished{false};
  std::thread thread;

  // Setting the descriptors to -1 makes DropIdleConnections skip a connection that has ended but
  // is still on the list.
  void Close() {
    std::lock_guard guard(lock);
    if (client >= 0) close(client);
    if (server >= 0) close(server);
    client = server = -1;
    idle = false;
  }
};

// A kilobit is 1000 bits, or 125 bytes, so 8000 kbit give 1,000,000 bytes a second. A negative
// bandwidth becomes 0, which means no limit.
LinkRelay::LinkRelay(LinkModel link)
    : link_(link), bytesPerSecond_(static_cast<double>(std::max(0L, link.bandwidthKbit)) * 125.0) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
}

LinkRelay::~LinkRelay() {
  Stop();
  for (const int fd : stopPipe_)
    if (fd >= 0) close(fd);
}

int LinkRelay::Bind(int port, std::string* error) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || stopPipe_[0] < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  // Lets a restarted simulator take its port back from connections still in
  // TIME_WAIT; unlike SO_REUSEPORT it never lets two simulators share one.
  int yes = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = Loopback(port);
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  // getsockname overwrites the address with the one really bound, so port 0 yields the port the
  // system chose.
  if (bind(listener_, generic, size) != 0 || listen(listener_, 128) != 0 ||
      getsockname(listener_, generic, &size) != 0) {
    *error = std::strerror(errno);
    close(listener_);
    listener_ = -1;
    return -1;
  }
  return ntohs(address.sin_port);
}

void LinkRelay::Start(int upstreamPort) {
  upstreamPort_ = upstreamPort;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

void LinkRelay::Stop() {
  {
    std::lock_guard guard(lock_);
    if (stopped_) return;
    stopped_ = true;
  }
  if (stopPipe_[1] >= 0) {
    const char byte = 0;
    // Nobody reads this byte, so the pipe stays readable and wakes every waiting thread, not just
    // the first.
    [[maybe_unused]] const ssize_t written = write(stopPipe_[1], &byte, 1);
  }
  // The acceptor must be gone before the list is taken, or it could still add a connection that
  // nobody joins. The list is then swapped out so that the joins run without lock_, and the
  // listener closes once nothing polls it.
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard guard(lock_);
    connections.swap(active_);
  }
  for (const auto& connection : connections) connection->thread.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
}

int LinkRelay::DropIdleConnections() {
  std::lock_guard guard(lock_);
  int dropped = 0;
  for (const auto& connection : active_) {
    std::lock_guard connectionGuard(connection->lock);
    if (!connection->idle || connection->client < 0) continue;
    // shutdown instead of close, because the relay thread still polls this descriptor: it wakes,
    // reads the end of the stream and closes both sockets itself.
    shutdown(connection->client, SHUT_RDWR);
    connection->idle = false;
    ++dropped;
  }
  return dropped;
}

// ppoll can return early, for example on a signal, so the clock is read again each round. A zero
// duration returns true without looking at the stop pipe.
bool LinkRelay::Pause(std::chrono::nanoseconds duration) {
  const auto until = Clock::now() + duration;
  for (auto now = Clock::now(); now < until; now = Clock::now()) {
    pollfd stop{stopPipe_[0], POLLIN, 0};
    const timespec timeout = Timeout(until - now);
    if (ppoll(&stop, 1, &timeout, nullptr) > 0) return false;
  }
  return true;
}

// The finished flag is the last thing a connection's thread sets, so the join here hardly waits
// even though lock_ is held.
void LinkRelay::ReapFinished() {
  std::lock_guard guard(lock_);
  for (auto it = active_.begin(); it != active_.end();) {
    if ((*it)->finished) {
      (*it)->thread.join();
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
}

void LinkRelay::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    NoDelay(client);
    ++connections_;
    ReapFinished();
    auto connection = std::make_unique<Connection>();
    connection->client = client;
    // The reference outlives the move into active_, as moving the unique_ptr leaves the Connection
    // where it is.
    Connection& running = *connection;
    // Checking stopped_ and adding to the list happen under one lock, so a connection is either on
    // the list that Stop takes or never started.
    std::lock_guard guard(lock_);
    if (stopped_) {
      close(client);
      return;
    }
    connection->thread = std::thread([this, &running] {
      Relay(running);
      running.Close();
      running.finished = true;
    });
    active_.push_back(std::move(connection));
  }
}

// Each round plans at most one piece, waits for an event or the piece's time, takes bytes from the
// client and the server, sends the piece if it is due, and publishes the idle flag. Returning ends
// the connection, since the calling thread then closes both sockets.
void LinkRelay::Relay(Connection& c) {
  const auto latency = std::chrono::milliseconds(std::max(0, link_.latencyMs));
  if (!Pause(latency)) return;  // the handshake's round trip
  const int server = ConnectLoopback(upstreamPort_);
  if (server < 0) return;
  {
    std::lock_guard guard(c.lock);
    c.server = server;
  }
  const int client = c.client;  // stays open until Relay returns

  std::string pending;  // server bytes not yet passed on, from `sent`
  size_t sent = 0;
  bool awaitingAnswer = false;  // a request came and its answer has not begun
  Clock::time_point answerGate;
  Clock::time_point linkFree = Clock::now();
  bool scheduled = false;  // the next piece and when it may leave
  size_t piece = 0;
  Clock::time_point pieceAt;
  bool serverDone = false;
  char buffer[64 * 1024];

  for (;;) {
    const auto now = Clock::now();
    const size_t waiting = pending.size() - sent;
    if (serverDone && waiting == 0) return;
    if (!scheduled && waiting > 0) {
      // A piece up to 2 ms late continues from linkFree and catches up: with linkFree at 100 ms
      // and now at 101.5 ms, it starts at 100. At 103 ms the link counts as having been idle, and
      // the start is now.
      Clock::time_point start = linkFree + kSlack < now ? now : linkFree;
      if (awaitingAnswer) start = std::max(start, answerGate);
      piece = waiting;
      if (bytesPerSecond_ > 0) {
        const auto size = static_cast<size_t>(bytesPerSecond_ * kPieceSeconds);
        // At 8000 kbit a millisecond holds 1000 bytes, raised to 1460, so the piece takes 1.46 ms.
        // At 100000 kbit it is 12500 bytes.
        piece = std::min(waiting, std::clamp(size, kMinPiece, kMaxPiece));
        start += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(piece) / bytesPerSecond_));
      }
      pieceAt = start;
      scheduled = true;
    }
    const bool due = scheduled && now >= pieceAt;
    // POLLOUT is asked for only when a piece is due; a writable socket would otherwise end each
    // wait at once. Not polling a server with 1 MiB waiting lets TCP slow it down.
    pollfd fds[3] = {
        {stopPipe_[0], POLLIN, 0},
        {client, static_cast<short>(POLLIN | (due ? POLLOUT : 0)), 0},
        {server, static_cast<short>(!serverDone && waiting < kMaxBuffered ? POLLIN : 0), 0}};
    const timespec timeout = Timeout(pieceAt - now);
    if (ppoll(fds, 3, scheduled && !due ? &timeout : nullptr, nullptr) < 0 && errno != EINTR)
      return;
    if (fds[0].revents) return;

    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return;
      if (got > 0) {
        // Only the first bytes of a request set the gate; a request arriving in several reads does
        // not push its answer back. Bytes that come while an answer is still waiting to leave open
        // no new gate.
        if (!awaitingAnswer && waiting == 0) {
          awaitingAnswer = true;
          answerGate = Clock::now() + latency;
        }
        if (!SendAll(server, buffer, static_cast<size_t>(got))) return;
        bytesCarried_ += static_cast<uint64_t>(got);
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t got = recv(server, buffer, sizeof buffer, MSG_DONTWAIT);
      // The server's end does not end the relay yet: the loop returns only once the bytes still
      // pending have been passed on.
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) serverDone = true;
      if (got > 0) pending.append(buffer, static_cast<size_t>(got));
    }
    if (fds[1].revents & POLLOUT) {
      const ssize_t out = send(client, pending.data() + sent, piece, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (out < 0 && errno != EAGAIN && errno != EINTR) return;
      if (out > 0) {
        bytesCarried_ += static_cast<uint64_t>(out);
        sent += static_cast<size_t>(out);
        // The planned time is kept, not the actual one, so a late wake-up does not delay the
        // pieces after it.
        linkFree = pieceAt;
        awaitingAnswer = false;
        scheduled = false;
        if (sent == pending.size()) {
          pending.clear();
          sent = 0;
        }
      }
    }
    std::lock_guard guard(c.lock);
    c.idle = !awaitingAnswer && pending.size() == sent && !serverDone;
  }
}

}  // namespace boardsim
