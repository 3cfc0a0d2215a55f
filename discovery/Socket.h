// A socket descriptor owned by one discovery operation, closed on every path out of it.
#pragma once

#include <unistd.h>

namespace discovery {

class Socket {
 public:
  // Takes ownership of `fd`; a negative value means no socket.
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace discovery
