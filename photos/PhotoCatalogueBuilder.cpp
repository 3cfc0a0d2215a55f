/*
 * Builds a whole catalogue in one pass over the photo library's albums. An ordinary album becomes
 * a folder of images taken from the library's records, while the camera roll is filled by walking
 * the camera folder on disk. Each entry is one shared object placed in several lists at once, so a
 * folder can be listed first and get its contents afterwards.
 */
#include "photos/PhotoCatalogueBuilder.h"

#include "library/photos/photolibrary.h"
#include "media/MediaTypes.h"
#include "os/fs/fs.h"
#include "os/log/log.h"

using os::Level;
using os::Log;

int64_t PhotoCatalogueBuilder::CapturedNs(const std::string& phonePath) const {
  std::optional<os::fs::FileInfo> info = files_.Stat(phonePath);
  // A file that cannot be read gets time 0; its photo is still listed.
  return info ? info->modifiedNs : 0;
}

std::shared_ptr<const PhotoCatalogue> PhotoCatalogueBuilder::Load() const {
  library::photos::PhotoLibrary library(os::fs::kPhotoLibraryFolder, files_);
  auto made = std::make_shared<PhotoCatalogue>();

  for (const library::photos::Album& album : library.albums()) {
    auto folder = std::make_shared<FileEntry>();
    folder->name = album.name();
    folder->title = album.name();
    folder->type = FileEntry::kFolder;
    folder->children = std::make_shared<FileEntryList>();
    folder->children->reserve(20);
    made->albums.push_back(folder);
    made->all.push_back(folder);

    // The camera roll's entries come from the disk, not from album.images(), so its pictures have
    // real paths and no place in libraryPhotos.
    if (album.name() == library::photos::kCameraRollName) {
      LoadDirectory(std::string(os::fs::kCameraFolder), *folder->children, *made);
      // The same list object, not a copy: the album and the camera folder's top level show the
      // same contents.
      made->camera = folder->children;
      continue;
    }
    for (const library::photos::Photo& photo : album.images()) {
      std::string id = std::to_string(photo.imageID());
      auto image = std::make_shared<FileEntry>();
      image->name = id;
      image->title = std::string(media::TitleOfFile(photo.phonePath()));
      image->capturedNs = CapturedNs(photo.phonePath());
      image->path = paths_.root + "/" + album.name() + "/" + id;
      image->type = FileEntry::kImage;
      folder->children->push_back(image);
      made->all.push_back(image);
      // emplace leaves an existing key alone, so with two albums of one name the earlier photo
      // stays.
      made->libraryPhotos.emplace(album.name() + "/" + id, photo);
    }
  }
  return made;
}

void PhotoCatalogueBuilder::LoadDirectory(const std::string& directory, FileEntryList& list,
                                          PhotoCatalogue& into) const {
  auto listing = files_.ListDirectory(directory);
  if (!listing) {
    Log(Level::Error, "LoadDirectory: unable to open directory %s", directory.c_str());
    return;
  }
  // Sorting here fixes the order of all three lists, as entries are appended in the order they are
  // visited.
  os::fs::SortByName(*listing);
  for (const os::fs::DirectoryEntry& item : *listing) {
    if (item.name.starts_with('.')) continue;
    // A symbolic link counts as a file, so a link cannot lead the walk in a circle.
    bool isDirectory = item.isDirectory && !item.isSymbolicLink;
    if (!isDirectory && !media::IsPictureName(item.name)) continue;
    auto entry = std::make_shared<FileEntry>();
    entry->name = item.name;
    entry->title = isDirectory ? item.name : std::string(media::TitleOfFile(item.name));
    entry->type = isDirectory ? FileEntry::kFolder : FileEntry::kImage;
    entry->path = directory + "/" + item.name;
    if (!isDirectory) entry->capturedNs = CapturedNs(*entry->path);
    // Added before the descent, which makes the order pre-order: a folder "a" holding "1.jpg",
    // next to "b.jpg", gives a, a/1.jpg, b.jpg in the full lists, but only a and b.jpg in `list`.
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
