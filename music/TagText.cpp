/*
 * Tries UTF-8 first, since any bytes at all would pass as Latin-1.
 */
#include "music/TagText.h"

#include "platform/unicode/unicode.h"

std::string TagText(std::string_view bytes) {
  if (platform::IsValidUtf8(bytes)) return std::string(bytes);
  return platform::Latin1ToUtf8(bytes);
}
