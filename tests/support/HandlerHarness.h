// Runs a TiVoHTTPHandler over a real connected socket pair: the test writes the raw
// request on one end and reads the whole reply until the handler closes the other.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "http/TiVoHTTPHandler.h"

namespace testing_support {

// Sends `request` (then keeps the write side open unless `closeAfterWrite`), runs
// ProcessRequest on its own thread, and returns everything written back.
std::string RunHandler(TiVoHTTPHandler& handler, const std::string& request, bool closeAfterWrite = false);

// Everything the peer of `fd` writes until it closes its side.
std::string ReadUntilClosed(int fd);

// The reply of a handler serving only `provider` to "GET <target> HTTP/1.0".
std::string RequestFrom(const std::shared_ptr<ContentProvider>& provider, const std::string& target);

// The Url elements of a listing, XML-decoded, in order.
std::vector<std::string> ListingUrls(const std::string& listing);

}  // namespace testing_support
