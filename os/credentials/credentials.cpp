#include "os/credentials/credentials.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/preferences/preferences.h"
#include "os/unicode/unicode.h"

namespace os {
namespace {

using Json = nlohmann::json;

constexpr const char* kFolder = "/var/mobile/Library/Keychains";
constexpr size_t kMaxFileBytes = size_t{1024} * 1024;

// JSON text must be UTF-8; other bytes are read as Latin-1 (lookups convert the same way).
std::string JsonText(const std::string& text) { return IsValidUtf8(text) ? text : Utf16ToUtf8(Utf8ToUtf16(text)); }

// The stored object; an empty one when there is no file or it was moved aside as
// corrupt. Nothing when a file is there that can be neither read nor moved: it must not
// be overwritten.
std::optional<Json> Load(const std::string& path) {
  if (!fs::Stat(path)) return Json::object();
  std::optional<std::string> text = fs::ReadFile(path, kMaxFileBytes + 1);
  if (!text) {
    Log(Level::Error, "Could not read %s", path.c_str());
    return std::nullopt;
  }
  Json root;
  if (text->size() <= kMaxFileBytes && JsonNestsWithin(*text, kMaxStoreNesting))
    root = Json::parse(*text, nullptr, false);
  if (text->size() > kMaxFileBytes || root.is_discarded() || !root.is_object()) {
    if (!MoveCorruptFileAside(path)) return std::nullopt;
    return Json::object();
  }
  return root;
}

bool Save(const std::string& path, const Json& root) {
  bool ok = fs::MakeDirectories("/var/mobile/Library", 0755) && fs::MakeDirectories(kFolder, 0700);
  // The folder may predate us with a looser mode; secrets live only in a private one.
  std::optional<std::string> folder = fs::HostPath(kFolder);
  ok = ok && folder && chmod(folder->c_str(), 0700) == 0;
  ok = ok && fs::WriteFileAtomically(path, root.dump(2) + "\n", 0600);
  if (!ok) Log(Level::Error, "Could not write %s", path.c_str());
  return ok;
}

}  // namespace

Credentials::Credentials(const std::string& appId) : path_(std::string(kFolder) + "/" + appId + ".json") {}

std::optional<std::string> Credentials::Find(const std::string& identity) {
  std::lock_guard lock(mutex_);
  std::optional<Json> root = Load(path_);
  if (!root) return std::nullopt;
  auto found = root->find(JsonText(identity));
  if (found == root->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool Credentials::Store(const std::string& identity, const std::string& secret) {
  std::lock_guard lock(mutex_);
  std::optional<Json> root = Load(path_);
  if (!root) {
    Log(Level::Error, "Could not store a secret in %s", path_.c_str());
    return false;
  }
  std::string key = JsonText(identity);
  std::string value = JsonText(secret);
  auto found = root->find(key);
  if (found != root->end() && found->is_string() && found->get<std::string>() == value) return true;
  (*root)[key] = value;
  return Save(path_, *root);
}

bool Credentials::Remove(const std::string& identity) {
  std::lock_guard lock(mutex_);
  std::optional<Json> root = Load(path_);
  if (!root) {
    Log(Level::Error, "Could not remove a secret from %s", path_.c_str());
    return false;
  }
  if (root->erase(JsonText(identity)) == 0) return true;
  return Save(path_, *root);
}

}  // namespace os
