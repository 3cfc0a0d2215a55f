#include "photos/PhotoCatalogueBuilder.h"

#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "platform/media/MediaTypes.h"
#include "platform/photolibrary/photolibrary.h"

using platform::Level;
using platform::Log;

namespace {

int64_t CapturedNs(const std::string& phonePath) {
  std::optional<platform::fs::FileInfo> info = platform::fs::Stat(phonePath);
  return info ? info->modifiedNs : 0;
}

}  // namespace

std::shared_ptr<const PhotoCatalogue> PhotoCatalogueBuilder::Load() const {
  platform::photolibrary::PhotoLibrary library(platform::fs::kPhotoLibraryFolder);
  auto made = std::make_shared<PhotoCatalogue>();

  for (const platform::photolibrary::Album& album : library.albums()) {
    auto folder = std::make_shared<FileEntry>();
    folder->name = album.name();
    folder->title = album.name();
    folder->type = FileEntry::kFolder;
    folder->children = std::make_shared<FileEntryList>();
    folder->children->reserve(20);
    made->albums.push_back(folder);
    made->all.push_back(folder);

    if (album.name() == platform::photolibrary::kCameraRollName) {
      LoadDirectory(std::string(platform::fs::kCameraFolder), *folder->children, *made);
      made->camera = folder->children;
      continue;
    }
    for (const platform::photolibrary::Photo& photo : album.images()) {
      std::string id = std::to_string(photo.imageID());
      auto image = std::make_shared<FileEntry>();
      image->name = id;
      image->title = std::string(platform::media::TitleOfFile(photo.phonePath()));
      image->capturedNs = CapturedNs(photo.phonePath());
      image->path = paths_.root + "/" + album.name() + "/" + id;
      image->type = FileEntry::kImage;
      folder->children->push_back(image);
      made->all.push_back(image);
      made->libraryPhotos.emplace(album.name() + "/" + id, photo);
    }
  }
  return made;
}

void PhotoCatalogueBuilder::LoadDirectory(const std::string& directory, FileEntryList& list, PhotoCatalogue& into) {
  auto listing = platform::fs::ListDirectory(directory);
  if (!listing) {
    Log(Level::Error, "LoadDirectory: unable to open directory %s", directory.c_str());
    return;
  }
  platform::fs::SortByName(*listing);
  for (const platform::fs::DirectoryEntry& item : *listing) {
    if (item.name.starts_with('.')) continue;
    // A symbolic link counts as a file, so a link cannot lead the walk in a circle.
    bool isDirectory = item.isDirectory && !item.isSymbolicLink;
    if (!isDirectory && !platform::media::IsPictureName(item.name)) continue;
    auto entry = std::make_shared<FileEntry>();
    entry->name = item.name;
    entry->title = isDirectory ? item.name : std::string(platform::media::TitleOfFile(item.name));
    entry->type = isDirectory ? FileEntry::kFolder : FileEntry::kImage;
    entry->path = directory + "/" + item.name;
    if (!isDirectory) entry->capturedNs = CapturedNs(*entry->path);
    list.push_back(entry);
    into.allCamera.push_back(entry);
    into.all.push_back(entry);
    if (isDirectory) {
      entry->children = std::make_shared<FileEntryList>();
      entry->children->reserve(50);
      LoadDirectory(*entry->path, *entry->children, into);
    }
  }
}
