/*
 * Checks the text of a setting before it is used: ProblemWith picks a check by key, and each check
 * returns nothing or a sentence to show. No check changes the value or keeps state; text is taken
 * exactly as written or refused, so a port or address must already be in its canonical form.
 */
#include "prefs/SettingRules.h"

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "os/unicode/unicode.h"

namespace setting_rules {
namespace {

// Names travel in beacon lines, listing titles and URLs: one line of readable text,
// short enough that the beacon stays within its limit.
constexpr size_t kMaxNameBytes = 255;

// The limit counts bytes, not characters: an accented letter takes two or more in UTF-8.
std::optional<std::string> ProblemWithText(std::string_view value, const char* what, bool slashAllowed) {
  if (value.empty()) return std::string(what) + " cannot be empty.";
  if (value.size() > kMaxNameBytes) return std::string(what) + " is too long (at most 255 bytes).";
  if (!os::IsValidUtf8(value)) return std::string(what) + " is not valid text.";
  bool visible = false;
  // Unsigned matters: as signed char, the bytes of multibyte characters would be negative and
  // count as control characters.
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7F) return std::string(what) + " cannot hold control characters.";
    if (c == '/' && !slashAllowed) return std::string(what) + " cannot hold a slash (/).";
    if (c != ' ') visible = true;
  }
  if (!visible) return std::string(what) + " cannot be only spaces.";
  return std::nullopt;
}

std::optional<std::string> ProblemWithPort(std::string_view value) {
  int port = 0;
  // from_chars takes no leading space or plus sign but does take leading zeros: "080" parses as 80
  // and is refused below because it differs from "80".
  auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
  bool whole = !value.empty() && error == std::errc() && end == value.data() + value.size();
  // The text goes into the beacon as it is: only the plain decimal form is accepted.
  if (!whole || port < 1 || port > 65535 || value != std::to_string(port))
    return "The port must be a whole number from 1 to 65535.";
  return std::nullopt;
}

std::optional<std::string> ProblemWithBroadcast(std::string_view value) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string text(value);
  struct in_addr address {};
  char canonical[INET_ADDRSTRLEN];
  // Printing the parsed address back and comparing refuses any other spelling of it, and also text
  // after an embedded null byte, which inet_pton never sees.
  if (inet_pton(AF_INET, text.c_str(), &address) != 1 ||
      inet_ntop(AF_INET, &address, canonical, sizeof canonical) == nullptr || text != canonical)
    return "The broadcast address must be an IPv4 address such as 192.168.1.255.";
  return std::nullopt;
}

std::optional<std::string> ProblemWithQuality(std::string_view value) {
  std::string text(value);
  char* end = nullptr;
  double quality = text.empty() ? NAN : std::strtod(text.c_str(), &end);
  // strtod also reads "nan" and "inf". NaN is neither below 0 nor above 1, so only isfinite stops
  // it.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(quality) || quality < 0 || quality > 1)
    return "The JPEG quality must be a number from 0 to 1.";
  return std::nullopt;
}

// Compares text, so "0320" is refused. GetMusicBitrate hands the stored text to std::stoi
// unchecked and relies on this.
std::optional<std::string> ProblemWithBitrate(std::string_view value) {
  for (std::string_view rate :
       {"32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256", "320"}) {
    if (value == rate) return std::nullopt;
  }
  return "The MP3 bit rate must be one of MP3's rates in kbit/s: 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, "
         "224, 256 or 320.";
}

// Looks only at the form of the path; whether the folder exists is not tested.
std::optional<std::string> ProblemWithFolder(std::string_view value) {
  if (value.empty() || value.front() != '/') return "The folder must be an absolute path, from /.";
  for (char c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "The folder's path must hold no control characters.";
  }
  return std::nullopt;
}

// Case counts: "True" and "1" are refused, as the loader takes only "true" for on.
std::optional<std::string> ProblemWithSwitch(std::string_view value) {
  if (value == "true" || value == "false") return std::nullopt;
  return "The value must be true or false.";
}

}  // namespace

// Keys must match the names used in TervanePrefs.cpp letter for letter; a key misspelt here would
// fall through to the end and accept any value.
std::optional<std::string> ProblemWith(std::string_view key, std::string_view value) {
  if (key == "Name") return ProblemWithText(value, "The name", true);
  if (key == "Photos.Container") return ProblemWithText(value, "The photos container", false);
  if (key == "Music.Container") return ProblemWithText(value, "The music container", false);
  if (key == "Network.Port") return ProblemWithPort(value);
  if (key == "Network.Broadcast") return ProblemWithBroadcast(value);
  if (key == "Photos.JPEGQuality") return ProblemWithQuality(value);
  if (key == "Music.Bitrate") return ProblemWithBitrate(value);
  if (key == "Transfers.Folder") return ProblemWithFolder(value);
  if (key == "AutoStart" || key == "Sharing.LinksOut") return ProblemWithSwitch(value);
  return std::nullopt;
}

}  // namespace setting_rules
