// Numbers in requests: the leading decimal integer of a text.
#pragma once

#include <string_view>

// Leading blanks skipped, an optional sign, then digits up to the first non-digit;
// 0 when there are no digits. Values beyond int's range are clamped to it.
int IntegerValue(std::string_view text);
