// The photo provider: a thin facade over one photo catalogue (PhotoCatalogue), the share's
// paths (PhotoPaths), its listings (PhotoListing) and the delivery of its photos
// (PhotoDelivery).
//
// Configure with the setters and call LoadPhotoEntries on one thread before serving; after
// that the catalogue is only read, and every operation may run on any number of connection
// threads at once. A change of the folders makes a new Photos.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "library/cache/RenderCache.h"
#include "photos/PhotoCatalogue.h"
#include "photos/PhotoDelivery.h"
#include "photos/PhotoPaths.h"
#include "photos/RenderSlots.h"
#include "tivo/ContentProvider.h"

class Photos : public ContentProvider {
 public:
  Photos();
  Photos(const Photos&) = delete;
  Photos& operator=(const Photos&) = delete;

  // --- Configuration (before LoadPhotoEntries) ---
  // The paths of the photos container named R.
  void setRootContainer(const std::string& root) { paths_ = PhotoPaths(root); }
  // The slots every render (decode, draw, encode) holds one of; owned by the server and
  // outliving this object. Without them renders are not bounded.
  void setRenderSlots(RenderSlots* slots) { drawing_.slots = slots; }
  // Where finished renders are kept, so a repeat request is read rather than drawn again;
  // not owned, outliving this object. Without one every request is drawn.
  void setRenderCache(library::cache::RenderCache* cache) { drawing_.cache = cache; }
  // The file system the pictures are read from; the process's when never set. Not owned.
  void setFileSystem(os::fs::FileSystem* files) {
    files_ = files;
    drawing_.files = files;
  }
  // Stores q when 0.0 <= q <= 1.0, otherwise 0.5.
  void setJPEGQuality(float q) { drawing_.jpegQuality = q >= 0.0f && q <= 1.0f ? q : 0.5f; }
  float GetJPEGQuality() const { return drawing_.jpegQuality; }

  // --- Catalogue ---
  // Builds the catalogue from the photo library and the camera folder.
  void LoadPhotoEntries();
  const PhotoCatalogue& catalogue() const { return *catalogue_; }
  const PhotoPaths& paths() const { return paths_; }
  // PhotoPaths::TranslateSymbolicPath.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const {
    return paths_.TranslateSymbolicPath(path);
  }
  // PhotoCatalogue's lookups.
  const FileEntryList* ListFileSystemEntries(const std::string& path, bool recurse) const {
    return catalogue_->ListCameraFolder(path, recurse);
  }
  const FileEntryList* ListPhotoAlbum(const std::string& path) const { return catalogue_->ListAlbum(path, paths_); }
  const FileEntryList& GetFileEntries() const { return catalogue_->albums; }
  const FileEntryList& GetAllFileEntries() const { return catalogue_->all; }
  const FileEntryList* GetFileSystemEntries() const { return catalogue_->camera.get(); }
  const FileEntryList& GetAllFileSystemEntries() const { return catalogue_->allCamera; }

  // --- ContentProvider ---
  bool Claims(const std::string& path) const override { return paths_.Claims(path); }
  Reply SendFile(const std::string& path, const FileQuery& query) const override;
  // Silence (and an error line) when the container does not decode or lies outside R.
  Reply QueryContainer(const ContainerQuery& query) const override;

 private:
  PhotoPaths paths_;
  PhotoDrawing drawing_;
  os::fs::FileSystem* files_ = &os::fs::Process();
  std::shared_ptr<const PhotoCatalogue> catalogue_;  // empty until loaded
};
