/*
 * Draws random hex text and compares secrets without stopping at the first mismatch.
 */
#include "kit/screen/Secret.h"

#include <cstdint>
#include <random>

namespace kit::screen {

std::string RandomHex(int bytes) {
  std::random_device device("/dev/urandom");
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each 32-bit word yields eight digits, lowest nibble first: 32 bytes take 8 rounds and give 64
  // digits.
  for (int i = 0; i < bytes / 4; ++i) {
    uint32_t word = device();
    for (int nibble = 0; nibble < 8; ++nibble) text += kHex[(word >> (nibble * 4)) & 0xf];
  }
  return text;
}

bool SameSecret(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace kit::screen
