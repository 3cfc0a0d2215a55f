/*
 * Sets up the paths the rest of Photos relies on: setRootContainer derives the symbolic prefixes
 * from one name, and AlbumNameIn and IsCameraPath sort request paths into albums and camera files.
 */
#include "photos/Photos.h"

#include "platform/fs/fs.h"
#include "tivo/PathText.h"

Photos::Photos() : PHOTO_PATH(platform::fs::kCameraFolder) {}

void Photos::setRootContainer(const std::string& root) {
  ROOT_CONTAINER = root;
  ABSOLUTE_ROOT_CONTAINER = "/" + root;
  CAMERAROLL_PATH = root + "/Camera Roll";
  ABSOLUTE_CAMERAROLL_PATH = "/" + root + "/Camera Roll";
}

// NaN fails both comparisons and so also gives 0.5.
void Photos::setJPEGQuality(float q) { jpegQuality = q >= 0.0f && q <= 1.0f ? q : 0.5f; }

std::optional<std::string> Photos::AlbumNameIn(const std::string& path) const {
  std::string_view rest = path;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  // The name must end at a slash: with R as "Pics", "Pics/A/12" gives "A" but "Pics2/A" gives
  // nothing.
  if (ROOT_CONTAINER.empty() || !rest.starts_with(ROOT_CONTAINER) || rest.size() <= ROOT_CONTAINER.size() ||
      rest[ROOT_CONTAINER.size()] != '/') {
    return std::nullopt;
  }
  rest.remove_prefix(ROOT_CONTAINER.size() + 1);
  return std::string(rest.substr(0, rest.find('/')));
}

bool Photos::IsCameraPath(const std::string& realPath) const { return IsAtOrBelow(realPath, PHOTO_PATH); }
