// One state of the photo catalogue, as a value: the photo library's albums (the camera
// roll among them, the camera folder's tree) and the library photos by album and ID. Made
// by PhotoCatalogueBuilder and never changed afterwards, so any number of connection
// threads read it at once without locks; a change of the folders makes a new catalogue.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "library/photos/photolibrary.h"
#include "photos/FileEntry.h"
#include "photos/PhotoPaths.h"

struct PhotoCatalogue {
  FileEntryList albums;                   // the album folders: the contents of R
  FileEntryList all;                      // every entry, in pre-order
  std::shared_ptr<FileEntryList> camera;  // the camera folder's top level (the camera roll's)
  FileEntryList allCamera;                // every camera-folder entry, pre-order
  // The library photos by "album/imageID"; the first album of a name holds it.
  std::unordered_map<std::string, library::photos::Photo> libraryPhotos;

  // The contents of the camera folder (all of it when `recurse`) or of its deepest
  // sub-directory that is `path` or holds it; nullptr for none.
  const FileEntryList* ListCameraFolder(const std::string& path, bool recurse) const;
  // The photos of the album named by the path component after R; nullptr for none.
  const FileEntryList* ListAlbum(const std::string& path, const PhotoPaths& paths) const;
  // The library photo of a real path R/album/imageID; nullptr for none.
  const library::photos::Photo* LibraryPhoto(const std::string& path, const PhotoPaths& paths) const;
  // The pictures shared.
  size_t PhotoCount() const;
};
