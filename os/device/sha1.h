// SHA-1 (libcrypto's), for deriving the device identifier and render cache names: not
// for anything that needs collision resistance.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

std::array<uint8_t, 20> Sha1(std::string_view data);

// The digest as 40 lower-case hex digits.
std::string Sha1Hex(std::string_view data);

}  // namespace os
