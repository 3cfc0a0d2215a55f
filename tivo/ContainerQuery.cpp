/*
 * Turns the query part of a TiVo's request into typed values and works out what its Filter and
 * SortOrder ask for. QueryParameters cuts the target into "name=value" texts, which the two
 * FromParameters functions match by prefix. Most texts are stored as they arrived and decoded only
 * when sortKeys or filtersOutFolders is called, anew each time; PixelShape is decoded while
 * parsing. Malformed input raises no error: it falls back to a default or is left out.
 */
#include "tivo/ContainerQuery.h"

#include <algorithm>
#include <string_view>

#include "tivo/IntegerValue.h"
#include "tivo/TextCodecs.h"

namespace {

// The value of `parameter` when it starts with `prefix`.
std::optional<std::string> ValueAfter(const std::string& parameter, std::string_view prefix) {
  // The match is case-sensitive, and callers include the "=" so that a longer name cannot match.
  // "Filter=" alone gives an empty text, which stays distinct from an absent parameter.
  if (parameter.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return parameter.substr(prefix.size());
}

// The content types of a Filter value: percent-decoded, lower-cased, split at commas.
// None when the value does not decode.
std::vector<std::string> FilterTypes(std::string_view filter) {
  std::optional<std::string> decoded = unescapePath(filter);
  if (!decoded) return {};
  // Starts with one empty type so that back() is valid from the first character. Decoding comes
  // before splitting, so "%2C" separates types just as "," does.
  std::vector<std::string> types(1);
  for (char c : *decoded) {
    if (c == ',') {
      types.emplace_back();
    } else if (c != ' ') {
      // Folds only ASCII letters, whatever the locale.
      types.back() += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return types;
}

// The pixel aspect of a PixelShape value "W:H" (or "W%3AH"), both positive integers.
std::optional<double> PixelAspect(std::string_view shape) {
  std::optional<std::string> decoded = unescapePath(shape);
  if (!decoded) return std::nullopt;
  size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string_view width = std::string_view(*decoded).substr(0, colon);
  std::string_view height = std::string_view(*decoded).substr(colon + 1);
  auto digits = [](std::string_view text) {
    // Six digits at most keeps each number below 1,000,000, so the products with 4 below fit an
    // int. A second colon lands in the height and fails here.
    return !text.empty() && text.size() <= 6 && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(width) || !digits(height)) return std::nullopt;
  int w = IntegerValue(width);
  int h = IntegerValue(height);
  // Zero is refused before the division. "4:1" passes and gives 4.0, while "5:1" is out of range.
  if (w <= 0 || h <= 0 || w > 4 * h || h > 4 * w) return std::nullopt;
  return static_cast<double>(w) / h;
}

}  // namespace

bool ContainerQuery::filtersOutFolders(std::string_view media) const {
  if (!filter) return false;
  bool namesMedia = false;
  bool namesContainers = false;
  for (const std::string& type : FilterTypes(*filter)) {
    std::string_view name = type;
    if (name.size() > media.size() && name.starts_with(media) && name[media.size()] == '/') namesMedia = true;
    // A full wildcard covers containers as well, so it keeps the folders.
    if (name.starts_with("x-container/") || name.starts_with("x-tivo-container/") || name == "*/*" || name == "*")
      namesContainers = true;
  }
  return namesMedia && !namesContainers;
}

std::vector<SortKey> ContainerQuery::sortKeys() const {
  std::vector<SortKey> keys;
  std::optional<std::string> decoded = sortOrder ? unescapePath(*sortOrder) : std::nullopt;
  if (!decoded) return keys;
  // A view into `decoded`, which must stay alive and unchanged for the whole loop.
  std::string_view rest = *decoded;
  while (!rest.empty()) {
    // Without a further comma this becomes the length of the rest, so the last name is taken
    // whole; the clamp at remove_prefix then leaves the rest empty and ends the loop.
    // "!CaptureDate,Title" gives a reversed capture date, then title.
    const size_t comma = std::min(rest.find(','), rest.size());
    std::string name(rest.substr(0, comma));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    std::erase(name, ' ');
    SortKey key;
    key.reverse = name.starts_with('!');
    if (key.reverse) name.erase(0, 1);
    if (name == "Type") {
      key.field = SortKey::Field::kType;
    } else if (name == "Title") {
      key.field = SortKey::Field::kTitle;
    } else if (name == "CaptureDate" || name == "CreationDate" || name == "LastChangeDate") {
      key.field = SortKey::Field::kCaptureDate;
    } else if (name == "Random") {
      key.field = SortKey::Field::kRandom;
    } else {
      // Skips the push, so an unknown or empty name drops only its own key and the others keep
      // their order.
      continue;
    }
    keys.push_back(key);
  }
  return keys;
}

bool ContainerQuery::shuffled() const {
  const std::vector<SortKey> keys = sortKeys();
  // Random counts at any position: "Type,Random" is shuffled too.
  return std::any_of(keys.begin(), keys.end(), [](const SortKey& key) { return key.field == SortKey::Field::kRandom; });
}

ContainerQuery ContainerQuery::FromParameters(const std::vector<std::string>& parameters) {
  ContainerQuery query;
  for (const std::string& parameter : parameters) {
    if (auto value = ValueAfter(parameter, "Container=")) query.container = value;
    if (auto value = ValueAfter(parameter, "ItemCount=")) query.itemCount = IntegerValue(*value);
    if (auto value = ValueAfter(parameter, "AnchorItem=")) query.anchorItem = value;
    if (auto value = ValueAfter(parameter, "AnchorOffset=")) query.anchorOffset = IntegerValue(*value);
    if (ValueAfter(parameter, "Recurse=Yes")) query.recursive = true;
    if (auto value = ValueAfter(parameter, "SortOrder=")) query.sortOrder = value;
    if (auto value = ValueAfter(parameter, "RandomSeed=")) query.randomSeed = IntegerValue(*value);
    if (auto value = ValueAfter(parameter, "RandomStart=")) query.randomStart = value;
    if (auto value = ValueAfter(parameter, "Filter=")) query.filter = value;
  }
  return query;
}

FileQuery FileQuery::FromParameters(const std::vector<std::string>& parameters) {
  FileQuery query;
  for (const std::string& parameter : parameters) {
    if (auto value = ValueAfter(parameter, "Height=")) query.height = IntegerValue(*value);
    if (auto value = ValueAfter(parameter, "Width=")) query.width = IntegerValue(*value);
    if (auto value = ValueAfter(parameter, "Rotation=")) query.rotation = IntegerValue(*value);
    // A malformed shape sets 1.0 explicitly, so it also replaces a valid one given earlier.
    if (auto value = ValueAfter(parameter, "PixelShape=")) query.pixelAspect = PixelAspect(*value).value_or(1.0);
    if (auto value = ValueAfter(parameter, "Seek=")) query.seek = value;
  }
  return query;
}

std::vector<std::string> QueryParameters(const std::string& target) {
  std::vector<std::string> parameters;
  size_t question = target.find('?');
  if (question == std::string::npos) return parameters;
  size_t end = target.find('?', question + 1);
  // Anything from a second "?" on is cut off. For "/x?a=1&b=2?c" the query is "a=1&b=2".
  std::string query = target.substr(question + 1, end == std::string::npos ? end : end - question - 1);
  size_t position = 0;
  // Stores the piece before looking for the end, so "a=1&" gives "a=1" and an empty text, and a
  // bare "?" gives one empty text.
  while (true) {
    size_t amp = query.find('&', position);
    parameters.push_back(query.substr(position, amp == std::string::npos ? amp : amp - position));
    if (amp == std::string::npos) break;
    position = amp + 1;
  }
  return parameters;
}
