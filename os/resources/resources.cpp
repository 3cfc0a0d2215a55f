#include "os/resources/resources.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace os {

namespace {

// An installed program finds its resources beside it (<prefix>/bin/tervane and
// <prefix>/share/tervane/resources); one run from its build folder, in the source tree.
std::string DefaultFolder() {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    std::filesystem::path installed = program.parent_path().parent_path() / "share" / "tervane" / "resources";
    if (std::filesystem::is_directory(installed, error)) return installed.string();
  }
  return TERVANE_RESOURCES;
}

std::mutex folderLock;
std::string& Folder() {
  static std::string folder = DefaultFolder();  // guarded by folderLock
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

}  // namespace os
