// Which browsers on other machines may use the screen. A browser on this machine
// (loopback) always may; one elsewhere must first open the pairing link, which carries a
// one-time code that Tervane writes in its log and shows on a loopback screen. Opening it
// gives that browser a cookie naming its pairing (HttpOnly, SameSite=Strict), and the
// code is replaced by a fresh one. Pairings last for the launch. Thread-safe.
#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace kit::screen {

class Pairing {
 public:
  static constexpr const char* kCookieName = "tervane_pairing";
  static constexpr size_t kMaxPaired = 32;  // the oldest pairing is dropped beyond this

  // Draws the first code (and every later one and each cookie) from /dev/urandom.
  Pairing();

  // The code that pairs the next browser: 32 lower-case hex digits.
  std::string Code() const;
  // When `code` is the current one: a new pairing, whose Set-Cookie value is returned,
  // and a fresh code from then on. Otherwise nothing.
  std::optional<std::string> Redeem(const std::string& code);
  // Whether a request's Cookie header names a pairing made at this launch.
  bool IsPaired(const std::optional<std::string>& cookieHeader) const;

  // True for a peer address on this machine ("127.x.y.z", "::1", "::ffff:127.x.y.z").
  static bool IsLoopbackPeer(const std::string& address);

 private:
  mutable std::mutex mutex_;  // guards the fields below
  std::string code_;
  std::deque<std::string> paired_;  // cookie values, oldest first
};

}  // namespace kit::screen
