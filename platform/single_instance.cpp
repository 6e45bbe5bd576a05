/*
 * Uses a listening Unix socket both as a lock on a name and as the way to reach its holder. Bind
 * succeeds for one process at a time per name; Claim tries the key itself and ClaimNumber the
 * numbered variants. AskHolderToShow connects and waits for one reply byte, which the holder sends
 * from TakeRequests, so the answer comes only when the holder calls that within the timeout.
 */
#include "platform/single_instance.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr char kShownReply = 'S';

// The abstract address of key: a zero byte, then the key (cut to fit).
socklen_t AddressOf(const std::string& key, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const size_t length = std::min(key.size(), sizeof address->sun_path - 1);
  std::memcpy(address->sun_path + 1, key.data(), length);
  // The length covers the zero byte and the key but not the unused rest, because every byte
  // counted is part of an abstract name: a 10-byte key gives 2 + 1 + 10 = 13.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool PeerIsThisUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid();
}

}  // namespace

std::string InstanceKey(const std::string& display) {
  return "velmora06counter/" + std::to_string(getuid()) + "/" + display;
}

SingleInstance::SingleInstance(std::string key) : key_(std::move(key)) {}

SingleInstance::~SingleInstance() {
  if (listenFd_ >= 0) close(listenFd_);
}

bool SingleInstance::Claim() {
  if (listenFd_ >= 0) return true;
  return Bind(key_);
}

int SingleInstance::ClaimNumber() {
  constexpr int kHighestNumber = 99;
  // Also 0 when this object already holds a name, so an open listenFd_ is not overwritten.
  if (listenFd_ >= 0) return 0;
  for (int number = 2; number <= kHighestNumber; ++number) {
    if (Bind(key_ + "#" + std::to_string(number))) return number;
  }
  return 0;
}

bool SingleInstance::Bind(const std::string& name) {
  // Non-blocking, so that accept4 in TakeRequests fails once the queue is empty instead of
  // stalling the caller.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_un address;
  const socklen_t length = AddressOf(name, &address);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return false;
  }
  listenFd_ = fd;
  return true;
}

HolderAnswer SingleInstance::AskHolderToShow(std::chrono::milliseconds timeout) const {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HolderAnswer::kNoAnswer;
  sockaddr_un address;
  const socklen_t length = AddressOf(key_, &address);
  HolderAnswer answer = HolderAnswer::kNoAnswer;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    if (!PeerIsThisUser(fd)) {
      answer = HolderAnswer::kNotOurs;
    } else {
      pollfd wait{fd, POLLIN, 0};
      char reply = 0;
      // A holder that closes without replying also wakes poll, but read then returns 0 and the
      // answer stays kNoAnswer.
      if (poll(&wait, 1, static_cast<int>(timeout.count())) == 1 && read(fd, &reply, 1) == 1 &&
          reply == kShownReply) {
        answer = HolderAnswer::kShown;
      }
    }
  }
  close(fd);
  return answer;
}

int SingleInstance::TakeRequests() {
  int requests = 0;
  for (;;) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return requests;  // none left waiting (or none can be taken now)
    }
    if (PeerIsThisUser(fd)) {
      ++requests;
      // The asking start may have given up: no SIGPIPE for that.
      const char reply = kShownReply;
      while (send(fd, &reply, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
      }
    }
    close(fd);
  }
}
