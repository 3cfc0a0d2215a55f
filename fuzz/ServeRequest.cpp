/*
 * Acts as the client of one in-process Connection: one thread sends the request, another runs
 * Serve, and the calling thread drains the reply. They run at once because socket buffers are
 * finite, and a long request or reply could otherwise block both ends.
 */
#include "fuzz/ServeRequest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http/Connection.h"

namespace fuzz_support {

size_t ServeRequest(std::string_view request, TervanePrefs* prefs, std::shared_ptr<const ContentProviders> providers) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  Connection connection(pair[1]);
  connection.setTervanePrefs(prefs);
  connection.setProviders(std::move(providers));
  connection.setIdleLimit(std::chrono::milliseconds(200));
  std::thread writer([&request, fd = pair[0]] {
    size_t written = 0;
    while (written < request.size()) {
      ssize_t count = send(fd, request.data() + written, request.size() - written, MSG_NOSIGNAL);
      if (count <= 0) break;  // the connection may drop a request before reading all of it
      written += static_cast<size_t>(count);
    }
    // Ends the request while leaving this end open for reading. The descriptor is closed only
    // after both joins, as both threads may still need the pair.
    shutdown(fd, SHUT_WR);
  });
  std::thread worker([&connection] { connection.Serve(); });
  size_t replied = 0;
  char buffer[16384];
  ssize_t count;
  while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) replied += static_cast<size_t>(count);
  writer.join();
  worker.join();
  close(pair[0]);
  return replied;
}

}  // namespace fuzz_support
