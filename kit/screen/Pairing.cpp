/*
 * Trades the current code for a new cookie value and recognises that value in later requests.
 * Redeem checks and replaces the code under one lock, so two threads presenting the same code
 * cannot both pair.
 */
#include "kit/screen/Pairing.h"

#include <algorithm>

#include "kit/screen/Secret.h"

namespace kit::screen {

Pairing::Pairing() : code_(RandomHex(16)) {}

std::string Pairing::Code() const {
  std::lock_guard lock(mutex_);
  return code_;
}

std::optional<std::string> Pairing::Redeem(const std::string& code) {
  std::lock_guard lock(mutex_);
  if (!SameSecret(code, code_)) return std::nullopt;
  code_ = RandomHex(16);
  paired_.push_back(RandomHex(32));
  // A 33rd pairing drops the oldest, whose browser must then pair again.
  if (paired_.size() > kMaxPaired) paired_.pop_front();
  return paired_.back();
}

bool Pairing::IsPaired(const std::optional<std::string>& cookieHeader) const {
  if (!cookieHeader) return false;
  // "a=1; tervane_pairing=…; b=2": every value of ours is looked at.
  const std::string name = std::string(kCookieName) + "=";
  std::lock_guard lock(mutex_);
  size_t at = 0;
  while (at < cookieHeader->size()) {
    size_t end = cookieHeader->find(';', at);
    if (end == std::string::npos) end = cookieHeader->size();
    size_t start = cookieHeader->find_first_not_of(' ', at);
    // In "a=1; b=2" the second part begins at 4 and its name at 5, past the space. In a blank part
    // the search runs beyond end or finds nothing, and start < end skips it.
    if (start < end && cookieHeader->compare(start, name.size(), name) == 0) {
      const std::string value = cookieHeader->substr(start + name.size(), end - start - name.size());
      if (std::any_of(paired_.begin(), paired_.end(), [&](const std::string& each) { return SameSecret(value, each); }))
        return true;
    }
    at = end + 1;
  }
  return false;
}

bool Pairing::IsLoopbackPeer(const std::string& address) {
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

}  // namespace kit::screen
