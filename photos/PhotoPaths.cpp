/*
 * Maps request paths to real ones and decides which requests belong to the photo share.
 * Translation and claiming decode the text themselves, while the album and camera tests compare
 * the path just as it is given.
 */
#include "photos/PhotoPaths.h"

#include "os/fs/fs.h"
#include "os/log/log.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

PhotoPaths::PhotoPaths(const std::string& container)
    : root(container),
      absoluteRoot("/" + container),
      cameraRoll(container + "/Camera Roll"),
      absoluteCameraRoll("/" + container + "/Camera Roll") {}

std::optional<std::string> PhotoPaths::TranslateSymbolicPath(const std::optional<std::string>& path) const {
  if (!path) return std::nullopt;
  std::optional<std::string> text = unescapePath(*path);
  if (!text) return std::nullopt;
  // The absolute form goes first because it contains the relative one and has to be replaced
  // together with its leading slash.
  std::string real = ReplaceWholeComponents(*text, absoluteCameraRoll, os::fs::kCameraFolder, true);
  return ReplaceWholeComponents(real, cameraRoll, os::fs::kCameraFolder, false);
}

std::optional<std::string> PhotoPaths::AlbumNameIn(const std::string& path) const {
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  // A slash must follow the root: with R as Pics, Pics/Trip/7 gives Trip, Picsy/Trip gives
  // nothing, and Pics/ gives an empty name.
  if (root.empty() || !rest.starts_with(root) || rest.size() <= root.size() || rest[root.size()] != '/') {
    return std::nullopt;
  }
  rest.remove_prefix(root.size() + 1);
  return std::string(rest.substr(0, rest.find('/')));
}

bool PhotoPaths::Claims(const std::string& path) const {
  std::optional<std::string> decoded = unescapePath(path);
  Log(Level::Debug, "isPhotoFilePrefix:%s", path.c_str());
  // The check runs on the decoded text, so an escaped parent component is caught too.
  if (!decoded || HasParentComponent(*decoded)) return false;
  if (decoded->starts_with(os::fs::kCameraFolder)) return true;
  // An empty container name would claim every request of the server.
  return !root.empty() && (decoded->starts_with(absoluteRoot) || decoded->starts_with(root));
}

bool PhotoPaths::IsCameraPath(const std::string& realPath) { return IsAtOrBelow(realPath, os::fs::kCameraFolder); }
