/*
 * Runs the server's connection and reply code over a local socket pair and returns the exact bytes
 * that reach the other end, so no network port is needed. One side works on a second thread,
 * because a large request or reply would otherwise fill the socket buffer and block. Reading goes
 * on until the far end closes, so each exchange relies on that end being closed.
 */
#include "tests/support/ConnectionHarness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <regex>
#include <thread>

#include "http/ReplyWriter.h"
#include "tivo/TextCodecs.h"

namespace testing_support {

std::string RunConnection(const std::string& request, bool closeAfterWrite,
                          const std::function<void(Connection&)>& configure, HttpRequest* parsed) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::thread worker([&, fd = pair[1]] {
    Connection connection(fd);
    if (configure) configure(connection);
    connection.Serve();
    if (parsed) *parsed = connection.request();
  });

  size_t written = 0;
  while (written < request.size()) {
    // Without MSG_NOSIGNAL, writing to a connection that has already closed would raise SIGPIPE
    // and end the test process.
    ssize_t count = send(pair[0], request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (count <= 0) break;  // the connection may drop a request before reading all of it
    written += static_cast<size_t>(count);
  }
  // Closes only the sending half: the connection sees the end of the request, and the reply can
  // still be read.
  if (closeAfterWrite) shutdown(pair[0], SHUT_WR);

  std::string reply = ReadUntilClosed(pair[0]);
  // The worker fills parsed and uses this function's locals by reference, so it must finish before
  // the return.
  worker.join();
  close(pair[0]);
  return reply;
}

std::string ReadUntilClosed(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t count;
  while ((count = recv(fd, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<size_t>(count));
  return text;
}

std::string Sent(Reply reply, bool* sent) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  auto reading = std::async(std::launch::async, [fd = pair[0]] { return ReadUntilClosed(fd); });
  const bool all = ReplyWriter(pair[1], "the test", std::chrono::seconds(60)).Send(reply);
  if (sent) *sent = all;
  // The reader gets its end of stream from this close; calling reading.get() first would wait
  // forever.
  close(pair[1]);
  std::string bytes = reading.get();
  close(pair[0]);
  return bytes;
}

std::string RequestFrom(const std::shared_ptr<ContentProvider>& provider, const std::string& target) {
  auto providers = std::make_shared<ContentProviders>();
  providers->Add(provider);
  return RunConnection("GET " + target + " HTTP/1.0\r\n\r\n", false,
                       [&](Connection& connection) { connection.setProviders(providers); });
}

// Addresses in the listing are XML-escaped, so &amp; is turned back into & before a test requests
// them.
std::vector<std::string> ListingUrls(const std::string& listing) {
  std::vector<std::string> urls;
  std::regex url("<Url>([^<]*)</Url>");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), url); it != std::sregex_iterator(); ++it)
    urls.push_back(xmlDecode((*it)[1].str()));
  return urls;
}

}  // namespace testing_support
