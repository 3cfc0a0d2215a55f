// The phone's photo library (PLPhotoLibrary) on the host: the library folder
// /var/mobile/Media/Photos. Its albums are "Camera Roll" first (it holds no library
// photos: the camera folder stands for it), then one album per sub-folder in the order
// people read the names (os::fs::SortByName). An album's photos are the picture files
// (media/MediaTypes.h) directly in its folder, in the same order. Each photo has a signed 32-bit imageID, given
// on first sight, kept in /var/mobile/Media/PhotoData/Photos.sqlite, never reused and
// stable across runs. The library only reads the user's folders.
//
// A library object is opened for one use and used by one thread at a time; any number
// of them may be open at once, on any threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/imaging/imaging.h"
#include "os/fs/fs.h"

namespace library::photos {

inline constexpr std::string_view kCameraRollName = "Camera Roll";
inline constexpr std::string_view kLibraryDatabase = "/var/mobile/Media/PhotoData/Photos.sqlite";

class ImageIDStore;

// One photo of an album.
class Photo {
 public:
  Photo(int32_t imageID, std::string phonePath, const os::fs::FileSystem& files)
      : imageID_(imageID), phonePath_(std::move(phonePath)), files_(&files) {}

  int32_t imageID() const { return imageID_; }
  // The phone path of the photo's file.
  const std::string& phonePath() const { return phonePath_; }
  // The reduced bitmap: the photo fitted into 120 x 120, orientation applied, never
  // enlarged. Nothing when the file cannot be decoded.
  std::optional<media::imaging::Image> ReducedImage() const;
  // The full-screen bitmap: fitted into 1920 x 1080, as above.
  std::optional<media::imaging::Image> FullScreenImage() const;

 private:
  int32_t imageID_;
  std::string phonePath_;
  const os::fs::FileSystem* files_;
};

class Album {
 public:
  Album(std::string name, std::string folder, std::shared_ptr<ImageIDStore> store, const os::fs::FileSystem& files)
      : name_(std::move(name)), folder_(std::move(folder)), store_(std::move(store)), files_(&files) {}

  const std::string& name() const { return name_; }
  // The album's photos in order, new ones given their IDs now. Empty for the camera
  // album, for a folder that cannot be listed, and (with an error line) when the ID
  // database cannot be used.
  std::vector<Photo> images() const;

 private:
  std::string name_;
  std::string folder_;                   // phone path; empty for the camera album
  std::shared_ptr<ImageIDStore> store_;  // shared by the albums of one library
  const os::fs::FileSystem* files_;
};

class PhotoLibrary {
 public:
  // initWithPath: opens the library whose folder is `phoneFolder`. The albums are read
  // here; the ID database is opened when an album's photos are first asked for.
  explicit PhotoLibrary(std::string_view phoneFolder, os::fs::FileSystem& files = os::fs::Process());

  const std::vector<Album>& albums() const { return albums_; }

 private:
  std::vector<Album> albums_;
};

}  // namespace library::photos
