// The photo content provider of the HTTP service. It builds a catalogue of the photo
// library's albums and the camera folder (again, in a new object, when they change),
// answers a TiVo's
// QueryContainer listings of it, and delivers single photos scaled and turned to the
// size the TiVo asks for, as JPEG.
//
// Configure with the setters and call LoadPhotoEntries on one thread before serving;
// after that the catalogue is only read, and every operation may run on any number of
// connection threads at once. At most one render per render slot runs at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "photos/FileEntry.h"
#include "photos/RenderSlots.h"
#include "platform/cache/RenderCache.h"
#include "platform/imaging/imaging.h"
#include "platform/photolibrary/photolibrary.h"
#include "tivo/ContentProvider.h"

class Photos : public ContentProvider {
 public:
  using Image = platform::imaging::Image;

  // Requested widths and heights are clamped to this before any geometry.
  static constexpr int kMaxSide = 8192;
  // A picture sent has at most this many pixels (a full HD screen); a larger target
  // size shrinks to it, keeping its shape.
  static constexpr double kMaxOutputPixels = 1920.0 * 1080.0;

  Photos();
  Photos(const Photos&) = delete;
  Photos& operator=(const Photos&) = delete;

  // --- Configuration (before LoadPhotoEntries) ---
  // Sets the symbolic paths from the photos container name R.
  void setRootContainer(const std::string& root);
  // The slots every render (decode, draw, encode) holds one of; owned by the server and
  // outliving this object. Without them renders are not bounded.
  void setRenderSlots(RenderSlots* slots) { renderSlots = slots; }
  // Where finished renders are kept, so a repeat request is read rather than drawn again;
  // not owned, outliving this object. Without one every request is drawn.
  void setRenderCache(platform::cache::RenderCache* cache) { renderCache = cache; }
  // Stores q when 0.0 <= q <= 1.0, otherwise 0.5.
  void setJPEGQuality(float q);
  float GetJPEGQuality() const { return jpegQuality; }

  // --- Catalogue ---
  // Builds the catalogue from the photo library and the camera folder.
  void LoadPhotoEntries();
  // Appends the entries of `directory` to `list` and to the all-entry lists, sub-trees
  // in pre-order. Logs an error line and leaves `list` as it was when it cannot list.
  void LoadDirectory(const std::string& directory, FileEntryList& list);
  // The real path of a symbolic path; nothing when absent or when it does not decode.
  std::optional<std::string> TranslateSymbolicPath(const std::optional<std::string>& path) const;
  // The contents of the camera folder (all of it when `recurse`) or of its deepest
  // sub-directory that is `path` or holds it; nullptr for none.
  const FileEntryList* ListFileSystemEntries(const std::string& path, bool recurse) const;
  // The photos of the album named by the path component after R; nullptr for none.
  const FileEntryList* ListPhotoAlbum(const std::string& path) const;

  const FileEntryList& GetFileEntries() const { return fileEntries; }
  const FileEntryList& GetAllFileEntries() const { return allFileEntries; }
  const FileEntryList* GetFileSystemEntries() const { return fileSystemEntries.get(); }
  const FileEntryList& GetAllFileSystemEntries() const { return allFileSystemEntries; }

  // --- ContentProvider ---
  // A path (as received) below the camera folder or the container R, without a ".."
  // component.
  bool Claims(const std::string& path) const override;
  // Width, height and rotation of the query are used.
  Reply SendFile(const std::string& path, const FileQuery& query) const override;
  Reply QueryContainer(const ContainerQuery& query) const override;

  // --- Delivery ---
  // A library photo's reduced (120 x 120) or full-screen bitmap by its real path
  // R/album/imageID; nothing when the catalogue has no such photo or it cannot be
  // decoded.
  std::optional<Image> LoadLibraryLowResImage(const std::string& path) const;
  std::optional<Image> LoadLibraryFullScreenImage(const std::string& path) const;
  // Scaled to the largest size that fits a w x h box once turned by orientation
  // `orient` (0 up, 1 down, 2 left, 3 right), its width pre-distorted for pixels of
  // aspect `pixelAspect`; w and h must be positive. Throws
  // std::invalid_argument("Invalid image orientation") for any other code.
  std::optional<Image> scaleAndRotateImage(const Image& image, int w, int h, int orient,
                                           double pixelAspect = 1.0) const;
  // Scaled to the largest size that fits a w x h box; nothing unless w and h are positive.
  std::optional<Image> resizeImage(const Image& image, int w, int h, double pixelAspect = 1.0) const;

 private:
  struct TargetSize {
    float width;
    float height;
  };
  // The size to draw a width x height picture at, before it is turned by `turn`, so that
  // the turned picture is the largest that fits the w x h box (enlarged when smaller),
  // with its width stretched by 1 / pixelAspect; shrunk to kMaxOutputPixels when larger.
  static TargetSize TargetSizeFor(float width, float height, int w, int h, platform::imaging::Turn turn,
                                  double pixelAspect);
  // The turn of orientation code `orient`; throws as scaleAndRotateImage does.
  static platform::imaging::Turn TurnFor(int orient);
  // The album name in a path "R/album..." or "/R/album...", or nothing.
  std::optional<std::string> AlbumNameIn(const std::string& path) const;
  bool IsCameraPath(const std::string& realPath) const;
  // The reply carrying `jpeg`, made from the file at `real`; one `drawn` just now is stored
  // under `renderKey` once sent.
  Reply JpegReply(std::string jpeg, const std::string& real, bool drawn, std::optional<std::string> renderKey) const;
  // The listing of a container that decodes to a path below R, written as it is sent.
  bool WriteListing(const ContainerQuery& query, ReplySink& out) const;
  // What a render of the real path `real` for this request is made from: the source
  // files as they are now and every parameter; nothing when a source is missing.
  std::optional<std::string> RenderKey(const std::string& real, int w, int h, int orientation,
                                       double pixelAspect) const;
  std::optional<Image> LoadLibraryImage(const std::string& path, bool reduced) const;
  // A camera file as it is into `image`, or, when `drawn`, decoded straight to the picture
  // the request asks for (scaled and turned): into `jpeg`, encoded, when the file is a JPEG
  // drawn without the imaging module, or else into `image`. False when neither is set.
  bool LoadCameraPicture(const std::string& path, const FileQuery& query, bool drawn, std::optional<Image>& image,
                         std::optional<std::string>& jpeg) const;

  RenderSlots* renderSlots = nullptr;                   // shared by every render; not owned
  platform::cache::RenderCache* renderCache = nullptr;  // shared by every run; not owned
  float jpegQuality = 0.5f;

  // The catalogue: written by LoadPhotoEntries only, read afterwards without a lock.
  FileEntryList fileEntries;                         // the album folders: the contents of R
  FileEntryList allFileEntries;                      // every entry, in pre-order
  std::shared_ptr<FileEntryList> fileSystemEntries;  // the camera folder's top level
  FileEntryList allFileSystemEntries;                // every camera-folder entry, pre-order
  // The library photos by "album/imageID"; the first album of a name holds it.
  std::unordered_map<std::string, platform::photolibrary::Photo> libraryPhotos;

  std::string ROOT_CONTAINER;
  std::string ABSOLUTE_ROOT_CONTAINER;
  std::string CAMERAROLL_PATH;
  std::string ABSOLUTE_CAMERAROLL_PATH;
  const std::string PHOTO_PATH;
};
