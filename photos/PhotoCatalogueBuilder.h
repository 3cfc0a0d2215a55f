// Makes photo catalogues from the photo library's albums and the camera folder's tree.
#pragma once

#include <memory>
#include <string>

#include "photos/PhotoCatalogue.h"
#include "photos/PhotoPaths.h"

class PhotoCatalogueBuilder {
 public:
  // `paths` outlives the builder.
  explicit PhotoCatalogueBuilder(const PhotoPaths& paths) : paths_(paths) {}

  // A whole catalogue; a folder that cannot be listed is logged and left empty.
  std::shared_ptr<const PhotoCatalogue> Load() const;

 private:
  // Appends the entries of `directory` to `list` and to the catalogue's lists of every
  // entry, sub-trees in pre-order.
  static void LoadDirectory(const std::string& directory, FileEntryList& list, PhotoCatalogue& into);

  const PhotoPaths& paths_;
};
