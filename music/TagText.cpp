/*
 * Tests the text as a whole, so one invalid byte makes all of it Latin-1.
 */
#include "music/TagText.h"

#include "os/unicode/unicode.h"

std::string TagText(std::string_view bytes) {
  if (os::IsValidUtf8(bytes)) return std::string(bytes);
  return os::Latin1ToUtf8(bytes);
}
