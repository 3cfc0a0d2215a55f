/*
 * Checks a request's Host, Origin and token against the screen's address. Host values fixed at
 * construction are compared first; a screen that is not on loopback then splits the header into
 * name and port and looks the name up among the machine's current ones. A change must pass the
 * read check before its origin and token are looked at.
 */
#include "kit/screen/RequestGuard.h"

#include <algorithm>
#include <cctype>

#include "kit/screen/Secret.h"

namespace kit::screen {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  // Given both ends, std::equal also compares lengths, so a mere prefix does not match. The
  // unsigned char parameters keep std::tolower within its allowed range.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

RequestGuard::RequestGuard(ScreenAddress address) : RequestGuard(std::move(address), RandomHex(32)) {}

RequestGuard::RequestGuard(ScreenAddress address, std::string token, NameSource names)
    : address_(std::move(address)), token_(std::move(token)) {
  hostHeaders_.push_back(address_.HostHeader());
  if (address_.IsLoopback()) {
    for (const char* name : {"localhost", "127.0.0.1"}) {
      std::string header = std::string(name) + ":" + std::to_string(address_.port);
      if (!EqualIgnoringCase(header, hostHeaders_.front())) hostHeaders_.push_back(header);
    }
  } else {
    // names_ stays empty on loopback, which is how AllowsRead knows to stop at the fixed list.
    names_ = std::move(names);
  }
}

std::string RequestGuard::Where() const {
  if (names_ && (address_.host == "0.0.0.0" || address_.host == "::")) {
    os::device::MachineNames machine = names_();
    if (!machine.hostNames.empty())
      return "http://" + machine.hostNames.front() + ":" + std::to_string(address_.port) + "/";
  }
  // Also the answer on every address when the machine reports no host name.
  return address_.Origin() + "/";
}

bool RequestGuard::AllowsRead(const std::optional<std::string>& host) const {
  if (!host) return false;
  if (std::any_of(hostHeaders_.begin(), hostHeaders_.end(),
                  [&](const std::string& known) { return EqualIgnoringCase(*host, known); }))
    return true;
  if (!names_) return false;
  // "name:port" or "[v6]:port"; a Host without a port means port 80.
  std::string name = *host;
  int port = 80;
  size_t colon = name.rfind(':');
  // A colon with a ']' after it lies inside an IPv6 address: "[::1]" keeps port 80, while
  // "[::1]:9033" is split at its last colon.
  if (colon != std::string::npos && name.find(']', colon) == std::string::npos) {
    std::string digits = name.substr(colon + 1);
    // Five digits at most keep std::stoi from overflowing.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    port = std::stoi(digits);
    name.resize(colon);
  }
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (port != address_.port || name.empty()) return false;
  // Read anew for each request that gets this far, so a changed address or host name counts at
  // once.
  os::device::MachineNames machine = names_();
  std::vector<std::string> known = machine.hostNames;
  known.insert(known.end(), machine.addresses.begin(), machine.addresses.end());
  if (address_.host == "0.0.0.0" || address_.host == "::")
    known.insert(known.end(), machine.loopback.begin(), machine.loopback.end());
  return std::any_of(known.begin(), known.end(),
                     [&](const std::string& each) { return EqualIgnoringCase(name, each); });
}

bool RequestGuard::AllowsChange(const std::optional<std::string>& host, const std::optional<std::string>& origin,
                                const std::optional<std::string>& token) const {
  // Passing this also proves that host has a value, which the next line dereferences. A missing
  // origin is accepted, a missing token is not.
  if (!AllowsRead(host)) return false;
  if (origin && !EqualIgnoringCase(*origin, "http://" + *host)) return false;
  return token && SameSecret(*token, token_);
}

}  // namespace kit::screen
