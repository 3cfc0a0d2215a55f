// The screen's secrets (the page's token, pairing codes and cookies): drawn from
// /dev/urandom, and compared in a time that tells nothing of how much of a guess was right.
#pragma once

#include <string>

namespace kit::screen {

// `bytes` random bytes as 2 x `bytes` lower-case hex digits; `bytes` a multiple of 4.
std::string RandomHex(int bytes);

// Compares every byte whatever the first difference.
bool SameSecret(const std::string& a, const std::string& b);

}  // namespace kit::screen
