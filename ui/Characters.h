// Text length as the screens count it: characters, not bytes.
#pragma once

#include <cstddef>
#include <string_view>

// The number of UTF-8 characters in `text` (bytes that do not continue a sequence).
inline size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
  return count;
}
