/*
 * Opens client connections from a chosen loopback address and runs one request and reply over
 * them, with the peer's close as the end of the reply.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

int ConnectLoopback(uint16_t port) { return ConnectLoopbackFrom(port, "127.0.0.1"); }

int ConnectLoopbackFrom(uint16_t port, const char* source, int receiveBuffer) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Set before connecting, so the window offered is that small from the start.
  if (receiveBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  struct sockaddr_in from {};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source, &from.sin_addr);
  // Binding before connecting fixes the source address the server sees; the port stays 0 in
  // `from`, so the system picks a free one.
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&from), sizeof from) != 0) {
    close(fd);
    return -1;
  }
  struct sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Exchange(int fd, const std::string& request) {
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t count = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    // A peer may stop taking the request early; what it has already answered is still read below.
    if (count <= 0) break;
    sent += static_cast<size_t>(count);
  }
  std::string reply;
  char buffer[8192];
  ssize_t count;
  while ((count = recv(fd, buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(count));
  close(fd);
  return reply;
}

std::string HttpGet(uint16_t port, const std::string& target, const std::string& headers) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return "";
  // The added CR LF is the blank line that ends the head, so `headers` may be empty but must
  // otherwise end in CR LF.
  return Exchange(fd, "GET " + target + " HTTP/1.0\r\n" + headers + "\r\n");
}

}  // namespace testing_support
