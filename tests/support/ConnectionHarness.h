// Runs a Connection over a real connected socket pair: the test writes the raw request
// on one end and reads the whole reply until the connection closes the other. And a reply
// value sent the way a connection sends it, for byte-exact tests of the providers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/Connection.h"
#include "tivo/Reply.h"

namespace testing_support {

// Sends `request` (then keeps the write side open unless `closeAfterWrite`), runs Serve
// on its own thread, and returns everything written back. `configure` sets the
// connection up before it serves.
std::string RunConnection(const std::string& request, bool closeAfterWrite = false,
                          const std::function<void(Connection&)>& configure = {}, HttpRequest* parsed = nullptr);

// Everything the peer of `fd` writes until it closes its side.
std::string ReadUntilClosed(int fd);

// Every byte of `reply` as ReplyWriter sends it over a socket (sendfile for a file
// range); `sent`, when given, tells whether the writer reported all of it sent.
std::string Sent(Reply reply, bool* sent = nullptr);

// The reply of a connection serving only `provider` to "GET <target> HTTP/1.0".
std::string RequestFrom(const std::shared_ptr<ContentProvider>& provider, const std::string& target);

// The Url elements of a listing, XML-decoded, in order.
std::vector<std::string> ListingUrls(const std::string& listing);

}  // namespace testing_support
