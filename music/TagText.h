// Text from the bytes of a tag frame or a playlist line: bytes that are valid UTF-8 are
// kept as they are; anything else is read one byte per character as ISO-8859-1, the
// single-byte encoding of ID3, so that ASCII always comes through unchanged and no text
// turns into invalid UTF-8.
#pragma once

#include <string>
#include <string_view>

std::string TagText(std::string_view bytes);
