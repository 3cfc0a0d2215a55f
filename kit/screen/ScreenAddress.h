// Where the screen listens: the --screen "host:port" value split into the address to
// bind and the Host header value a request to it must carry.
#pragma once

#include <optional>
#include <string>

namespace kit::screen {

struct ScreenAddress {
  std::string host;  // to bind: "127.0.0.1", "::1" (no brackets)
  int port = 0;

  // The Host header naming this address: "127.0.0.1:9033", "[::1]:9033".
  std::string HostHeader() const;
  // The page's origin: "http://" + HostHeader().
  std::string Origin() const;
  // Reachable from this machine only: a loopback address or "localhost" (any case).
  bool IsLoopback() const;
};

// Parses "host:port" or "[v6-host]:port" with a port of 1…65535; nothing when malformed.
std::optional<ScreenAddress> ParseScreenAddress(const std::string& text);

}  // namespace kit::screen
