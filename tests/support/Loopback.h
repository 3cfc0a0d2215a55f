// HTTP over loopback TCP for the tests that talk to a real server run.
#pragma once

#include <cstdint>
#include <string>

namespace testing_support {

// A TCP connection to 127.0.0.1:`port`, or -1.
int ConnectLoopback(uint16_t port);
// The same from the loopback address `source` (any of 127.0.0.0/8: another host, as the
// server sees it), with a receive buffer of `receiveBuffer` bytes when not 0.
int ConnectLoopbackFrom(uint16_t port, const char* source, int receiveBuffer = 0);

// Sends `request` on `fd`, reads until the peer closes, closes `fd`, returns what came back.
std::string Exchange(int fd, const std::string& request);

// One HTTP/1.0 GET of `target` with extra header lines `headers` (each ending in CR LF);
// the whole reply, or "" when nothing listens.
std::string HttpGet(uint16_t port, const std::string& target, const std::string& headers = "");

}  // namespace testing_support
