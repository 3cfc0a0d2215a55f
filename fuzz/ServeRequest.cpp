/*
 * Feeds one request to a TiVoHTTPHandler over a local socket pair and counts the reply bytes. One
 * thread writes the request, another runs the handler, and the caller drains the reply.
 */
#include "fuzz/ServeRequest.h"

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http/TiVoHTTPHandler.h"

namespace fuzz_support {

size_t ServeRequest(std::string_view request, TervanePrefs* prefs, std::shared_ptr<const ContentProviders> providers) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  TiVoHTTPHandler handler;
  handler.setClientSock(pair[1]);
  handler.setTervanePrefs(prefs);
  handler.setProviders(std::move(providers));
  handler.setIdleLimit(std::chrono::milliseconds(200));
  // Sending on its own thread avoids a deadlock when both directions' socket buffers are full.
  std::thread writer([&request, fd = pair[0]] {
    size_t written = 0;
    while (written < request.size()) {
      ssize_t count = send(fd, request.data() + written, request.size() - written, MSG_NOSIGNAL);
      if (count <= 0) break;  // the handler may drop a request before reading all of it
      written += static_cast<size_t>(count);
    }
    // Signals the end of the request while the reply can still be read.
    shutdown(fd, SHUT_WR);
  });
  std::thread worker([&handler] { handler.ProcessRequest(); });
  size_t replied = 0;
  char buffer[16384];
  ssize_t count;
  while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) replied += static_cast<size_t>(count);
  // Both threads borrow locals, and the writer uses pair[0], so they are joined before it is
  // closed.
  writer.join();
  worker.join();
  close(pair[0]);
  return replied;
}

}  // namespace fuzz_support
