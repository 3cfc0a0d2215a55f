/*
 * Drives a handler from the test thread while a worker thread runs it on the other end of a socket
 * pair. RequestFrom and ListingUrls build on this to fetch a reply and pull out its links.
 */
#include "tests/support/HandlerHarness.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "tivo/TextCodecs.h"

namespace testing_support {

std::string RunHandler(TiVoHTTPHandler& handler, const std::string& request, bool closeAfterWrite) {
  int pair[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  handler.setClientSock(pair[1]);
  // The worker lets the handler take in the request and write its reply while this thread sends
  // and then reads; on one thread either side could block on a full socket buffer.
  std::thread worker([&handler] { handler.ProcessRequest(); });

  size_t written = 0;
  while (written < request.size()) {
    ssize_t count = send(pair[0], request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (count <= 0) break;  // the handler may drop a request before reading all of it
    written += static_cast<size_t>(count);
  }
  if (closeAfterWrite) shutdown(pair[0], SHUT_WR);

  // This ends when pair[1] is closed, which this function leaves to the handler, so the join that
  // follows finds the handler at its end.
  std::string reply = ReadUntilClosed(pair[0]);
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

std::string RequestFrom(const std::shared_ptr<ContentProvider>& provider, const std::string& target) {
  TiVoHTTPHandler handler;
  auto providers = std::make_shared<ContentProviders>();
  providers->Add(provider);
  handler.setProviders(providers);
  return RunHandler(handler, "GET " + target + " HTTP/1.0\r\n\r\n");
}

std::vector<std::string> ListingUrls(const std::string& listing) {
  std::vector<std::string> urls;
  std::regex url("<Url>([^<]*)</Url>");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), url); it != std::sregex_iterator(); ++it)
    urls.push_back(xmlDecode((*it)[1].str()));
  return urls;
}

}  // namespace testing_support
