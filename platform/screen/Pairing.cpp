/*
 * Trades a one-time code for a longer random value that later requests bring back in a cookie.
 * Redeem replaces the code and records the new value, and IsPaired searches the recorded values
 * for those in a Cookie header. One mutex guards both the code and the list.
 */
#include "platform/screen/Pairing.h"

#include <algorithm>
#include <random>

namespace platform::screen {
namespace {

// Each 32-bit word gives 8 digits, lowest nibble first: 0x1234abcd becomes "dcba4321". Four words
// make 32 characters.
std::string RandomHex(int words) {
  std::random_device device("/dev/urandom");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < words; ++i) {
    uint32_t word = device();
    for (int nibble = 0; nibble < 8; ++nibble) text += kHex[(word >> (nibble * 4)) & 0xf];
  }
  return text;
}

// Compares every byte whatever the first difference, so the time taken tells nothing.
bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace

Pairing::Pairing() : code_(RandomHex(4)) {}

std::string Pairing::Code() const {
  std::lock_guard lock(mutex_);
  return code_;
}

std::optional<std::string> Pairing::Redeem(const std::string& code) {
  std::lock_guard lock(mutex_);
  // A wrong code leaves the current one in force; a right one is replaced below, so it works once.
  if (!SameSecret(code, code_)) return std::nullopt;
  code_ = RandomHex(4);
  paired_.push_back(RandomHex(8));
  // New values go in at the back, so the one dropped at the limit is the oldest, and its holder
  // has to pair again.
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
    // If only spaces remain, start is npos and fails the first test, so compare is not called with
    // a position past the end.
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

}  // namespace platform::screen
