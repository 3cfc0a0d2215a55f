// The per-user preferences service of one application id. The store is the JSON file
// /var/mobile/Library/Preferences/<appId>.json below the device root. Values are
// strings or tables (lists of lists of strings); keys keep their stored order.
// Changes are pending in memory until Synchronize writes them (atomically, mode 0600).
// A file that cannot be parsed is moved aside to <file>.corrupt-<unix time> with an
// error line and treated as absent; it is never overwritten.
// One instance is used from one thread at a time (the preferences object's lock).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace os {

using StringTable = std::vector<std::vector<std::string>>;

// A stored value of a form the store does not hand out (a number, an object, a list of
// something else): kept as it was, with its JSON text for the log.
struct ForeignValue {
  std::string json;
  bool operator==(const ForeignValue&) const = default;
};

using PreferenceValue = std::variant<std::string, StringTable, ForeignValue>;

class Preferences {
 public:
  explicit Preferences(const std::string& appId);
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // The stored keys in stored order, or nothing when the application has no stored
  // preferences at all (no file, a file without keys, or one moved aside as corrupt).
  std::optional<std::vector<std::string>> CopyKeyList();
  // The value of `key`, or nothing when it is not stored.
  std::optional<PreferenceValue> CopyAppValue(const std::string& key);
  // Sets a pending value; a new key goes after the existing ones.
  void SetAppValue(const std::string& key, PreferenceValue value);
  // Writes every value to the file. False, with an error line, on failure.
  bool Synchronize();

  // The phone path of the store's file.
  const std::string& path() const { return path_; }

 private:
  void LoadIfNeeded();

  std::string path_;
  bool loaded_ = false;
  // Set when a file is there that could neither be read nor moved aside: it is kept.
  bool writeBlocked_ = false;
  std::vector<std::pair<std::string, PreferenceValue>> values_;
};

// The deepest nesting of arrays and objects a store file may have; ours use three levels.
// Deeper text is treated as corrupt before it is parsed, so nothing recurses on it.
inline constexpr int kMaxStoreNesting = 32;
// True when JSON text nests arrays and objects at most `maxDepth` deep (brackets inside
// strings do not count). Looks at the text only; says nothing of its validity.
bool JsonNestsWithin(std::string_view text, int maxDepth);

// Moves a store file that is not a readable JSON object aside to
// <file>.corrupt-<unix time> (a "-N" suffix keeps an earlier one), with an error line.
// False when it could not be moved. The credential store uses it too.
bool MoveCorruptFileAside(const std::string& phonePath);

}  // namespace os
