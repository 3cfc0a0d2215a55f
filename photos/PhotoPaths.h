// The paths of the photo share named R: the share itself and its camera roll, each also in
// its absolute form "/R...", and the rules that turn a path as a TiVo sends it into a real
// one (a camera-folder path, or R/album/imageID for a library photo).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct PhotoPaths {
  explicit PhotoPaths(const std::string& container = {});

  std::string root;  // R
  std::string absoluteRoot;
  std::string cameraRoll;  // R/Camera Roll, the camera folder
  std::string absoluteCameraRoll;

  // The real path of a symbolic path; nothing when absent or when it does not decode.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const;
  // The album name in a path "R/album..." or "/R/album...", or nothing.
  std::optional<std::string> AlbumNameIn(const std::string& path) const;
  // Whether a request path (as received) is photos': below the camera folder or the
  // container R, without a ".." component.
  bool Claims(const std::string& path) const;
  static bool IsCameraPath(const std::string& realPath);
};
