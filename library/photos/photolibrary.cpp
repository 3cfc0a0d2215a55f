/*
 * Lists a photo library's albums and builds their photos on request. The constructor reads the
 * library folder once and hands every album the same ImageIDStore; Album::images lists its own
 * folder anew at each call and pairs the picture names with IDs from that store. A Photo keeps
 * just its ID, path and file system, and its file is opened each time a bitmap is asked for.
 * Albums and photos point to the FileSystem, so it must outlive them.
 */
#include "library/photos/photolibrary.h"

#include "library/photos/image_id_store.h"
#include "media/MediaTypes.h"
#include "os/fs/fs.h"

namespace library::photos {
namespace {

constexpr int kReducedSide = 120;
constexpr int kFullScreenWidth = 1920;
constexpr int kFullScreenHeight = 1080;

std::optional<media::imaging::Image> LoadFitted(const std::string& phonePath, int maxWidth, int maxHeight,
                                                const os::fs::FileSystem& files) {
  std::optional<media::imaging::ImageFile> file = media::imaging::ImageFile::Open(phonePath, files);
  if (!file) return std::nullopt;
  return file->LoadFitted(maxWidth, maxHeight);
}

}  // namespace

std::optional<media::imaging::Image> Photo::ReducedImage() const {
  return LoadFitted(phonePath_, kReducedSide, kReducedSide, *files_);
}

std::optional<media::imaging::Image> Photo::FullScreenImage() const {
  return LoadFitted(phonePath_, kFullScreenWidth, kFullScreenHeight, *files_);
}

std::vector<Photo> Album::images() const {
  std::vector<Photo> photos;
  // Returning here keeps the camera album from listing an empty path or opening the ID database.
  if (folder_.empty()) return photos;
  auto listing = files_->ListDirectory(folder_);
  if (!listing) return photos;
  os::fs::SortByName(*listing);
  std::vector<std::string> names;
  for (const os::fs::DirectoryEntry& entry : *listing) {
    if (!entry.isDirectory && !entry.name.starts_with('.') && media::IsPictureName(entry.name))
      names.push_back(entry.name);
  }
  // IDs are keyed by the album's name, not its path, so renaming a folder gives its photos new
  // IDs.
  auto ids = store_->IDsForAlbum(name_, names);
  if (!ids) return photos;
  photos.reserve(names.size());
  // The ID map is in byte order, so walking `names` instead keeps the order SortByName gave. A
  // name left without an ID yields no photo.
  for (const std::string& name : names) {
    auto id = ids->find(name);
    if (id != ids->end()) photos.emplace_back(id->second, folder_ + "/" + name, *files_);
  }
  return photos;
}

PhotoLibrary::PhotoLibrary(std::string_view phoneFolder, os::fs::FileSystem& files) {
  auto store = std::make_shared<ImageIDStore>(kLibraryDatabase, files);
  // Added before the folder is listed, so it stays first and is there even when the listing fails.
  albums_.emplace_back(std::string(kCameraRollName), std::string(), store, files);
  auto listing = files.ListDirectory(phoneFolder);
  if (!listing) return;
  os::fs::SortByName(*listing);
  std::vector<std::string> folders;
  // Hidden folders are not albums, and a folder named like the camera album would only
  // shadow it.
  for (const os::fs::DirectoryEntry& entry : *listing) {
    if (entry.isDirectory && !entry.name.starts_with('.') && entry.name != kCameraRollName)
      folders.push_back(entry.name);
  }
  for (const std::string& name : folders) {
    albums_.emplace_back(name, std::string(phoneFolder) + "/" + name, store, files);
  }
}

}  // namespace library::photos
