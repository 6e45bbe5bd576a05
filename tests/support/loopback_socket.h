// A TCP socket on 127.0.0.1 at a port the kernel picks, for the servers and
// ports the tests make themselves.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// Binds a new socket to 127.0.0.1 and, unless backlog is negative, listens
// with that backlog (a bound socket that never listens is a port that refuses
// connections while no other program can take it). Returns the descriptor,
// which the caller owns and closes, and sets *port; returns -1, leaving
// nothing open, when the socket cannot be made.
inline int LoopbackSocket(int backlog, uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  if (bind(fd, generic, size) != 0 || (backlog >= 0 && listen(fd, backlog) != 0) ||
      getsockname(fd, generic, &size) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}
