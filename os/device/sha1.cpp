#include "os/device/sha1.h"

#include <openssl/evp.h>

namespace os {

std::array<uint8_t, 20> Sha1(std::string_view data) {
  std::array<uint8_t, 20> digest{};
  unsigned int length = 0;
  // Cannot fail for SHA-1 over memory: libcrypto checks only what we hand it here.
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
  return digest;
}

std::string Sha1Hex(std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(40);
  for (uint8_t byte : Sha1(data)) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

}  // namespace os
