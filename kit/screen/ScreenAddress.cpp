/*
 * Splits the configured "host:port" text and builds the Host and Origin strings from the parts.
 * Parsing strips IPv6 brackets and HostHeader puts them back, so both forms stay consistent.
 */
#include "kit/screen/ScreenAddress.h"

#include <cctype>
#include <charconv>

namespace kit::screen {

std::string ScreenAddress::HostHeader() const {
  bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string ScreenAddress::Origin() const { return "http://" + HostHeader(); }

bool ScreenAddress::IsLoopback() const {
  std::string lower = host;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.starts_with("127.") || lower == "::1" || lower == "localhost";
}

std::optional<ScreenAddress> ParseScreenAddress(const std::string& text) {
  // Splitting at the last colon keeps IPv6 hosts whole: "[::1]:9033" gives "[::1]", then "::1",
  // and port 9033.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::string host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return std::nullopt;  // a bare IPv6 address needs its brackets
  }
  std::string portText = text.substr(colon + 1);
  int port = 0;
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // Digits must fill the whole rest: "80x" stops early, "99999999999" sets the error, and "0" or
  // "65536" parses but is out of range.
  if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535)
    return std::nullopt;
  return ScreenAddress{host, port};
}

}  // namespace kit::screen
