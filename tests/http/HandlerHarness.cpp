/*
 * Drives one handler through a whole exchange: a worker thread serves one end of a socket pair
 * while the caller's thread sends the request and then collects the reply up to the end of the
 * stream.
 */
#include "tests/http/HandlerHarness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace testing_support {

std::string RunHandler(TiVoHTTPHandler& handler, const std::string& request, bool closeAfterWrite) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  handler.setClientSock(pair[1]);
  std::thread worker([&handler] { handler.ProcessRequest(); });

  size_t written = 0;
  while (written < request.size()) {
    ssize_t count = send(pair[0], request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (count <= 0) break;  // the handler may drop a request before reading all of it
    written += static_cast<size_t>(count);
  }
  if (closeAfterWrite) shutdown(pair[0], SHUT_WR);

  std::string reply;
  char buffer[4096];
  ssize_t count;
  while ((count = recv(pair[0], buffer, sizeof buffer, 0)) > 0) reply.append(buffer, static_cast<size_t>(count));
  // The stream can end before ProcessRequest returns, so the caller may inspect the handler only
  // after this join.
  worker.join();
  close(pair[0]);
  return reply;
}

}  // namespace testing_support
