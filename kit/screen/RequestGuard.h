// Decides which requests the screen answers: only those addressed to the screen's own
// host and port (no DNS rebinding), and for state-changing ones only those carrying the
// per-launch token the page was given and, when the browser names one, the page's own
// origin (no cross-site requests).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/screen/ScreenAddress.h"
#include "os/device/MachineNames.h"

namespace kit::screen {

class RequestGuard {
 public:
  using NameSource = std::function<os::device::MachineNames()>;

  // Draws a fresh token of 32 random bytes from /dev/urandom.
  explicit RequestGuard(ScreenAddress address);
  // With a given token and source of the machine's names (tests).
  RequestGuard(ScreenAddress address, std::string token, NameSource names = os::device::ReadMachineNames);

  // The address a person opens the screen at: its own, or on every address the
  // machine's host name ("http://den-pc:9033/").
  std::string Where() const;

  // 64 lower-case hex digits; the same for the life of the guard.
  const std::string& token() const { return token_; }

  // Any request: its Host header names the screen's address (compared without regard
  // to case). A screen on a loopback address also answers to the names every browser
  // gives this machine's loopback, "localhost" and "127.0.0.1", which no other site can
  // make a browser send. A screen on another address (a LAN address, or every address
  // for a machine without a screen) answers, at its port, to the machine's host names
  // and interface addresses as they are now, and on every address also to its loopback
  // names; a name of any other site (DNS rebinding) is still refused.
  bool AllowsRead(const std::optional<std::string>& host) const;
  // A state-changing request: AllowsRead, the token header equal to the token, and the
  // Origin header, when present, the origin of that same host ("http://" + Host).
  bool AllowsChange(const std::optional<std::string>& host, const std::optional<std::string>& origin,
                    const std::optional<std::string>& token) const;

 private:
  ScreenAddress address_;
  std::string token_;
  std::vector<std::string> hostHeaders_;  // the Host values always answered
  NameSource names_;                      // empty for a loopback screen
};

}  // namespace kit::screen
