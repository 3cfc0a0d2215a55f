/*
 * Resolves plain names to files lying directly in one configurable folder, and reads them whole.
 * ReadResource goes through ResourcePath, which takes a copy of the folder under the lock and
 * touches the disk after releasing it. A rejected name or a file that cannot be opened gives
 * nullopt, while an empty file gives an empty string.
 */
#include "platform/kit/resources.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace kit {

namespace {

std::mutex folderLock;
std::string& Folder() {
  static std::string folder = TERVANE_RESOURCES;  // guarded by folderLock
  return folder;
}

}  // namespace

void setResourceFolder(const std::string& folder) {
  std::lock_guard lock(folderLock);
  Folder() = folder;
}

std::string ResourceFolder() {
  std::lock_guard lock(folderLock);
  return Folder();
}

std::optional<std::string> ResourcePath(const std::string& name) {
  // Only a plain name of the folder itself: never a path that leads elsewhere.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::filesystem::path path = std::filesystem::path(ResourceFolder()) / name;
  std::error_code error;
  // With an error_code, a missing file gives false here instead of an exception.
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return path.string();
}

std::optional<std::string> ReadResource(const std::string& name) {
  auto path = ResourcePath(name);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  if (!file) return std::nullopt;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) return std::nullopt;
  return bytes.str();
}

}  // namespace kit
