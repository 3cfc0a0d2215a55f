/*
 * Holds one application's preferences in memory as an ordered list of pairs, backed by a JSON
 * object on disk. The first access loads the file, with FromJson sorting each value into a string,
 * a table or a ForeignValue; Synchronize turns the whole list back through ToJson and replaces the
 * file. An unusable file is moved aside, and when it cannot be read or moved, writeBlocked_ makes
 * Synchronize refuse so that it survives.
 */
#include "os/preferences/preferences.h"

#include <nlohmann/json.hpp>
#include <string>

#include "os/clock/clock.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/unicode/unicode.h"

namespace os {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kFolder = "/var/mobile/Library/Preferences";
// A settings file is a few KiB; anything past this is not one of ours.
constexpr size_t kMaxFileBytes = size_t{16} * 1024 * 1024;

// JSON text must be UTF-8. Bytes that are not (a name a TiVo sent in Latin-1, say) are
// read as Latin-1 rather than replaced, so nothing is lost to U+FFFD and a write never
// fails on them.
std::string JsonText(const std::string& text) { return IsValidUtf8(text) ? text : Utf16ToUtf8(Utf8ToUtf16(text)); }

// One cell of another type makes the whole value foreign, so nothing is dropped: [["a"],["b",1]]
// is kept as its full text. An empty array becomes an empty table.
PreferenceValue FromJson(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    StringTable table;
    for (const Json& row : value) {
      if (!row.is_array()) return ForeignValue{value.dump()};
      std::vector<std::string>& cells = table.emplace_back();
      for (const Json& cell : row) {
        if (!cell.is_string()) return ForeignValue{value.dump()};
        cells.push_back(cell.get<std::string>());
      }
    }
    return table;
  }
  return ForeignValue{value.dump()};
}

Json ToJson(const PreferenceValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return JsonText(*text);
  if (const auto* table = std::get_if<StringTable>(&value)) {
    Json rows = Json::array();
    for (const auto& row : *table) {
      Json cells = Json::array();
      for (const auto& cell : row) cells.push_back(JsonText(cell));
      rows.push_back(std::move(cells));
    }
    return rows;
  }
  // A foreign value goes back as it came; text that is not JSON (only a caller can make
  // that) is written as null.
  Json parsed = Json::parse(std::get<ForeignValue>(value).json, nullptr, false);
  return parsed.is_discarded() ? Json() : parsed;
}

}  // namespace

// Scans in a plain loop without recursion, so the text's depth costs no stack. For [["["]] the
// depth reaches 2, since the quoted bracket is skipped: it passes with a maxDepth of 2 and fails
// with 1.
bool JsonNestsWithin(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

bool MoveCorruptFileAside(const std::string& phonePath) {
  std::string base = phonePath + ".corrupt-" + std::to_string(Now());
  std::string target = base;
  for (int n = 1; fs::Stat(target) && n < 1000; ++n) target = base + "-" + std::to_string(n);
  // The loop gives up after the suffix -999, so the last name tried may be taken as well and is
  // checked again before the rename.
  if (fs::Stat(target) || !fs::Rename(phonePath, target)) {
    Log(Level::Error, "%s is not a readable store and could not be moved aside; it is kept", phonePath.c_str());
    return false;
  }
  Log(Level::Error, "%s is not a readable store; moved it to %s", phonePath.c_str(), target.c_str());
  return true;
}

Preferences::Preferences(const std::string& appId) : path_(std::string(kFolder) + "/" + appId + ".json") {}

void Preferences::LoadIfNeeded() {
  if (loaded_) return;
  // Set before the read, so a failed load is not tried again by this instance.
  loaded_ = true;
  if (!fs::Stat(path_)) return;

  // The bound is one byte above the limit so that the size check below can tell a file of exactly
  // kMaxFileBytes from a longer one.
  std::optional<std::string> text = fs::ReadFile(path_, kMaxFileBytes + 1);
  if (!text) {
    Log(Level::Error, "Could not read %s; it is left as it is", path_.c_str());
    writeBlocked_ = true;
    return;
  }
  // Stays null when the text is too long or too deep to parse; null is not an object, so such a
  // file is handled like broken JSON.
  Json root;
  if (text->size() <= kMaxFileBytes && JsonNestsWithin(*text, kMaxStoreNesting))
    root = Json::parse(*text, nullptr, false);
  if (text->size() > kMaxFileBytes || root.is_discarded() || !root.is_object()) {
    // Once the file is moved, the store is simply empty and a later Synchronize may create a new
    // one.
    writeBlocked_ = !MoveCorruptFileAside(path_);
    return;
  }
  for (const auto& [key, value] : root.items()) values_.emplace_back(key, FromJson(value));
}

std::optional<std::vector<std::string>> Preferences::CopyKeyList() {
  LoadIfNeeded();
  if (values_.empty()) return std::nullopt;
  std::vector<std::string> keys;
  keys.reserve(values_.size());
  for (const auto& entry : values_) keys.push_back(entry.first);
  return keys;
}

std::optional<PreferenceValue> Preferences::CopyAppValue(const std::string& key) {
  LoadIfNeeded();
  for (const auto& entry : values_) {
    if (entry.first == key) return entry.second;
  }
  return std::nullopt;
}

void Preferences::SetAppValue(const std::string& key, PreferenceValue value) {
  LoadIfNeeded();
  for (auto& entry : values_) {
    if (entry.first == key) {
      // Replaced in place, so the key keeps its position in the file.
      entry.second = std::move(value);
      return;
    }
  }
  values_.emplace_back(key, std::move(value));
}

bool Preferences::Synchronize() {
  // Without this, a Synchronize before any other call would replace the stored values with an
  // empty object.
  LoadIfNeeded();
  if (writeBlocked_) {
    Log(Level::Error, "Not writing %s: the file there could not be read", path_.c_str());
    return false;
  }
  Json root = Json::object();
  for (const auto& [key, value] : values_) root[JsonText(key)] = ToJson(value);
  std::string text = root.dump(2) + "\n";
  // Never write what the next launch would refuse and move aside.
  if (text.size() > kMaxFileBytes) {
    Log(Level::Error, "Not writing %s: %zu bytes is over the limit of %zu", path_.c_str(), text.size(), kMaxFileBytes);
    return false;
  }
  if (!fs::MakeDirectories(kFolder, 0755) || !fs::WriteFileAtomically(path_, text, 0600)) {
    Log(Level::Error, "Could not write %s", path_.c_str());
    return false;
  }
  return true;
}

}  // namespace os
