/*
 * Answers path lookups on a finished catalogue by searching its lists and its photo map. The
 * pointers returned lead into the catalogue, so a caller must keep it alive while using them.
 */
#include "photos/PhotoCatalogue.h"

#include "os/fs/fs.h"
#include "os/log/log.h"
#include "tivo/PathText.h"

using os::Level;
using os::Log;

const FileEntryList* PhotoCatalogue::ListCameraFolder(const std::string& path, bool recurse) const {
  Log(Level::Debug, "ListFileSystemEntries(%s)", path.c_str());
  // `recurse` matters only for the camera folder itself; a sub-directory gives its direct
  // contents.
  if (path == os::fs::kCameraFolder) return recurse ? &allCamera : camera.get();
  // Only directories on the path's own line count: the deepest that is the path or
  // holds it (a file's path lists the directory the file is in).
  const FileEntry* found = nullptr;
  for (const auto& entry : allCamera) {
    // Of the directories that hold the path, the longest path is the deepest one.
    if (entry->type == FileEntry::kFolder && IsAtOrBelow(path, *entry->path) &&
        (!found || entry->path->size() > found->path->size())) {
      found = entry.get();
    }
  }
  return found ? found->children.get() : nullptr;
}

const FileEntryList* PhotoCatalogue::ListAlbum(const std::string& path, const PhotoPaths& paths) const {
  std::optional<std::string> album = paths.AlbumNameIn(path);
  if (!album) return nullptr;
  for (const auto& entry : albums)
    if (entry->name == *album) return entry->children.get();
  return nullptr;
}

const library::photos::Photo* PhotoCatalogue::LibraryPhoto(const std::string& path, const PhotoPaths& paths) const {
  std::optional<std::string> albumName = paths.AlbumNameIn(path);
  if (!albumName) return nullptr;
  // The key is the album and the last path component: R/Trip/12 looks up "Trip/12".
  auto found = libraryPhotos.find(*albumName + "/" + path.substr(path.rfind('/') + 1));
  return found == libraryPhotos.end() ? nullptr : &found->second;
}

size_t PhotoCatalogue::PhotoCount() const {
  size_t count = 0;
  // Counts entries, so a photo listed in two albums counts twice.
  for (const auto& entry : all) count += entry->type == FileEntry::kImage ? 1 : 0;
  return count;
}
