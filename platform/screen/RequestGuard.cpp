/*
 * Decides from a request's headers whether it may read or change something. The constructor fixes
 * the accepted Host values and the token; AllowsRead checks Host alone, and AllowsChange builds on
 * it with checks of Origin and token.
 */
#include "platform/screen/RequestGuard.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace platform::screen {
namespace {

// Eight 32-bit words at 8 digits each make a token of 64 characters.
std::string RandomToken() {
  std::random_device device("/dev/urandom");
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    uint32_t word = device();
    for (int nibble = 0; nibble < 8; ++nibble) token += kHex[(word >> (nibble * 4)) & 0xf];
  }
  return token;
}

// Given both ends, std::equal returns false for different lengths instead of reading past the
// shorter string.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Compares every byte whatever the first difference, so the time taken tells nothing
// about how much of a guessed token was right.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

RequestGuard::RequestGuard(ScreenAddress address) : RequestGuard(std::move(address), RandomToken()) {}

RequestGuard::RequestGuard(ScreenAddress address, std::string token)
    : address_(std::move(address)), token_(std::move(token)) {
  // The address's own header must go in first, as the loop below compares with front() to avoid a
  // duplicate.
  hostHeaders_.push_back(address_.HostHeader());
  const bool loopback = address_.host.starts_with("127.") || EqualIgnoringCase(address_.host, "localhost");
  if (loopback) {
    for (const char* name : {"localhost", "127.0.0.1"}) {
      std::string header = std::string(name) + ":" + std::to_string(address_.port);
      if (!EqualIgnoringCase(header, hostHeaders_.front())) hostHeaders_.push_back(header);
    }
  }
}

// A request without a Host header is refused.
bool RequestGuard::AllowsRead(const std::optional<std::string>& host) const {
  return host && std::any_of(hostHeaders_.begin(), hostHeaders_.end(),
                             [&](const std::string& known) { return EqualIgnoringCase(*host, known); });
}

bool RequestGuard::AllowsChange(const std::optional<std::string>& host, const std::optional<std::string>& origin,
                                const std::optional<std::string>& token) const {
  // This has to come first: it also rules out an absent host, which the next line dereferences.
  if (!AllowsRead(host)) return false;
  if (origin && !EqualIgnoringCase(*origin, "http://" + *host)) return false;
  return token && SameToken(*token, token_);
}

}  // namespace platform::screen
