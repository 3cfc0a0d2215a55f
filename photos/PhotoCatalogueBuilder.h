// Makes photo catalogues from the photo library's albums and the camera folder's tree.
#pragma once

#include <memory>
#include <string>

#include "os/fs/fs.h"
#include "photos/PhotoCatalogue.h"
#include "photos/PhotoPaths.h"

class PhotoCatalogueBuilder {
 public:
  // Both outlive the builder.
  PhotoCatalogueBuilder(const PhotoPaths& paths, os::fs::FileSystem& files) : paths_(paths), files_(files) {}

  // A whole catalogue; a folder that cannot be listed is logged and left empty.
  std::shared_ptr<const PhotoCatalogue> Load() const;

 private:
  // Appends the entries of `directory` to `list` and to the catalogue's lists of every
  // entry, sub-trees in pre-order.
  void LoadDirectory(const std::string& directory, FileEntryList& list, PhotoCatalogue& into) const;
  // A picture's modification time, which cameras set to when it was taken.
  int64_t CapturedNs(const std::string& phonePath) const;

  const PhotoPaths& paths_;
  os::fs::FileSystem& files_;
};
