// The catalogue: built once per service run from the photo library and the camera
// folder, then only read.
#include "photos/Photos.h"
#include "platform/fs/fs.h"
#include "platform/log/log.h"
#include "platform/media/MediaTypes.h"
#include "platform/photolibrary/photolibrary.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using platform::Level;
using platform::Log;

namespace {

int64_t CapturedNs(const std::string& phonePath) {
  std::optional<platform::fs::FileInfo> info = platform::fs::Stat(phonePath);
  return info ? info->modifiedNs : 0;
}

}  // namespace

void Photos::LoadPhotoEntries() {
  platform::photolibrary::PhotoLibrary library(platform::fs::kPhotoLibraryFolder);
  fileEntries.clear();
  fileEntries.reserve(20);
  allFileEntries.clear();
  allFileEntries.reserve(50);
  allFileSystemEntries.clear();
  allFileSystemEntries.reserve(50);
  libraryPhotos.clear();

  for (const platform::photolibrary::Album& album : library.albums()) {
    auto folder = std::make_shared<FileEntry>();
    folder->name = album.name();
    folder->title = album.name();
    folder->type = FileEntry::kFolder;
    folder->children = std::make_shared<FileEntryList>();
    folder->children->reserve(20);
    fileEntries.push_back(folder);
    allFileEntries.push_back(folder);

    if (album.name() == platform::photolibrary::kCameraRollName) {
      LoadDirectory(PHOTO_PATH, *folder->children);
      fileSystemEntries = folder->children;
      continue;
    }
    for (const platform::photolibrary::Photo& photo : album.images()) {
      std::string id = std::to_string(photo.imageID());
      auto image = std::make_shared<FileEntry>();
      image->name = id;
      image->title = std::string(platform::media::TitleOfFile(photo.phonePath()));
      image->capturedNs = CapturedNs(photo.phonePath());
      image->path = ROOT_CONTAINER + "/" + album.name() + "/" + id;
      image->type = FileEntry::kImage;
      folder->children->push_back(image);
      allFileEntries.push_back(image);
      libraryPhotos.emplace(album.name() + "/" + id, photo);
    }
  }
}

void Photos::LoadDirectory(const std::string& directory, FileEntryList& list) {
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
    allFileSystemEntries.push_back(entry);
    allFileEntries.push_back(entry);
    if (isDirectory) {
      entry->children = std::make_shared<FileEntryList>();
      entry->children->reserve(50);
      LoadDirectory(*entry->path, *entry->children);
    }
  }
}

std::optional<std::string> Photos::TranslateSymbolicPath(const std::optional<std::string>& path) const {
  if (!path) return std::nullopt;
  std::optional<std::string> text = unescapePath(*path);
  if (!text) return std::nullopt;
  std::string real = ReplaceWholeComponents(*text, ABSOLUTE_CAMERAROLL_PATH, PHOTO_PATH, true);
  return ReplaceWholeComponents(real, CAMERAROLL_PATH, PHOTO_PATH, false);
}

const FileEntryList* Photos::ListFileSystemEntries(const std::string& path, bool recurse) const {
  Log(Level::Debug, "ListFileSystemEntries(%s)", path.c_str());
  if (path == PHOTO_PATH) return recurse ? &allFileSystemEntries : fileSystemEntries.get();
  // Only directories on the path's own line count: the deepest that is the path or
  // holds it (a file's path lists the directory the file is in).
  const FileEntry* found = nullptr;
  for (const auto& entry : allFileSystemEntries) {
    if (entry->type == FileEntry::kFolder && IsAtOrBelow(path, *entry->path) &&
        (!found || entry->path->size() > found->path->size())) {
      found = entry.get();
    }
  }
  return found ? found->children.get() : nullptr;
}

const FileEntryList* Photos::ListPhotoAlbum(const std::string& path) const {
  std::optional<std::string> album = AlbumNameIn(path);
  if (!album) return nullptr;
  for (const auto& entry : fileEntries)
    if (entry->name == *album) return entry->children.get();
  return nullptr;
}
