/*
 * Turns the text of a playlist into entries and their locations into host paths. The format is
 * chosen by file name, and both parsers then split the text with the same line reader, which also
 * settles the encoding. Locations stay as written until ListedHostPath resolves them against the
 * playlist's folder. Lines that make no sense are skipped rather than reported, so a damaged file
 * still gives its readable entries.
 */
#include "music/PlaylistText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

#include "os/unicode/unicode.h"

namespace {

// Every line of `text` without its line end, as UTF-8.
std::vector<std::string> Lines(std::string_view text) {
  // The mark has to go before the split, or it would stick to the first line and hide a leading
  // "#" or key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Decided once for the whole text: a single invalid byte makes every line Latin-1.
  const bool utf8 = os::IsValidUtf8(text);
  std::vector<std::string> lines;
  while (!text.empty()) {
    // A last line without a newline ends at the end of the text, and the removal below is capped
    // the same way. "a\nb" gives "a" and "b"; a final newline adds no empty line.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(utf8 ? std::string(line) : os::Latin1ToUtf8(line));
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Only `text` is lowered, so `lowerPrefix` must already be in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view lowerPrefix) {
  return text.size() >= lowerPrefix.size() &&
         std::equal(lowerPrefix.begin(), lowerPrefix.end(), text.begin(),
                    [](char wanted, char c) { return std::tolower(static_cast<unsigned char>(c)) == wanted; });
}

// Whole seconds, or seconds with a fraction, as milliseconds; 0 for none or a negative.
int64_t SecondsAsMs(std::string_view text) {
  text = Trimmed(text);
  int64_t seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The upper bound keeps the multiplication by 1000 well inside 64 bits.
  if (error != std::errc() || seconds <= 0 || seconds > int64_t{1} << 40) return 0;
  int64_t ms = seconds * 1000;
  std::string_view rest(end, static_cast<size_t>(text.data() + text.size() - end));
  if (rest.starts_with('.')) {
    // Three digits count and the rest are cut, not rounded: "123.4567" gives 123000 + 400 + 50 + 6
    // = 123456, then the scale reaches 0.
    int64_t scale = 100;
    for (char digit : rest.substr(1)) {
      if (!std::isdigit(static_cast<unsigned char>(digit)) || scale == 0) break;
      ms += (digit - '0') * scale;
      scale /= 10;
    }
  }
  return ms;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be there and valid, otherwise the "%" is copied as it stands. Decoded text
    // is not decoded again: "%2541" becomes "%41".
    const int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

PlaylistFormat PlaylistFormatOf(std::string_view name) {
  // The last dot counts, so "mix.m3u.pls" is PLS.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return PlaylistFormat::Records;
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == "m3u" || extension == "m3u8") return PlaylistFormat::M3u;
  if (extension == "pls") return PlaylistFormat::Pls;
  return PlaylistFormat::Records;
}

std::vector<ListedEntry> ParseM3u(std::string_view text) {
  std::vector<ListedEntry> entries;
  ListedEntry next;
  for (const std::string& whole : Lines(text)) {
    const std::string_view line = Trimmed(whole);
    if (line.empty()) continue;
    if (StartsWithNoCase(line, "#extinf:")) {
      // 8 is the length of "#extinf:". "#EXTINF:215,Some Title" gives 215000 ms and "Some Title";
      // without a comma the whole rest is read as the length.
      const std::string_view info = line.substr(8);
      const size_t comma = info.find(',');
      next.durationMs = SecondsAsMs(info.substr(0, comma));
      next.title = comma == std::string_view::npos ? "" : std::string(Trimmed(info.substr(comma + 1)));
      continue;
    }
    if (line.starts_with('#')) continue;
    next.location = std::string(line);
    entries.push_back(std::move(next));
    // Moving leaves the old duration in place, so without this reset the next location would
    // inherit it when it has no "#EXTINF" of its own.
    next = ListedEntry();
  }
  return entries;
}

std::vector<ListedEntry> ParsePls(std::string_view text) {
  // Sorted by number, so entries come out in the order of N wherever their lines stand, with
  // File10 after File2.
  std::map<int, ListedEntry> byNumber;
  for (const std::string& whole : Lines(text)) {
    const std::string_view line = Trimmed(whole);
    // Split at the first "=", so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    for (std::string_view field : {"file", "title", "length"}) {
      if (!StartsWithNoCase(key, field)) continue;
      int number = 0;
      const std::string_view digits = key.substr(field.size());
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      // The rest of the key must be a number to its last character: "File2" passes, "Filename"
      // does not.
      if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) break;
      ListedEntry& entry = byNumber[number];
      if (field == "file") entry.location = std::string(value);
      if (field == "title") entry.title = std::string(value);
      if (field == "length") entry.durationMs = SecondsAsMs(value);
      break;
    }
  }
  std::vector<ListedEntry> entries;
  for (auto& [number, entry] : byNumber) {
    // A number with only a title or length names no track and is dropped.
    if (!entry.location.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> ListedHostPath(std::string_view location, std::string_view playlistFolder) {
  std::string path;
  if (StartsWithNoCase(location, "file://")) {
    std::string_view rest = location.substr(7);
    // Removes 9 of the 10 characters matched, so that the "/" stays as the start of the path.
    if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;  // a file on another host
    path = PercentDecoded(rest);
  } else if (location.find("://") != std::string_view::npos) {
    return std::nullopt;
  } else {
    path = std::string(location);
  }
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return std::nullopt;
  if (path.starts_with('/')) return path;
  // Joined as text, with ".." kept: "../a.mp3" in "/m/lists" gives "/m/lists/../a.mp3".
  return std::string(playlistFolder) + "/" + path;
}
