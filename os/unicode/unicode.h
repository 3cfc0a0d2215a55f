// The phone's strings are sequences of UTF-16 code units; ours are UTF-8 bytes.
// These conversions let code that is defined over code units walk our strings.
#pragma once

#include <string>
#include <string_view>

namespace os {

// UTF-8 to UTF-16. A byte that does not begin a valid UTF-8 sequence becomes the
// code unit of the same value (read as Latin-1), so no input byte is ever lost.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

bool IsValidUtf8(std::string_view bytes);

// The code point `cp` (at most U+10FFFF) appended to `out` as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);

// The text in Unicode Normalization Form C (composed: "e" + U+0301 becomes U+00E9), as
// people expect to see it; text that is not valid UTF-8 comes back unchanged.
std::string ToNfc(std::string_view utf8);

// The key that orders names as people read them: compared byte by byte, keys put "apple",
// "Banana" and "Écoute" in that order, whatever their case and accents. The name's
// compatibility decomposition, case-folded, marks stripped; text that is not UTF-8 is
// read as Latin-1 first. Equal keys may come from different names (compare the names
// then, for a stable order).
std::string CollationKey(std::string_view utf8);

// Each byte read as the Latin-1 character of the same value, written as UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

}  // namespace os
