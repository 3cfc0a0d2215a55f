// The delivery of one photo over one catalogue: the request path resolved to a camera
// file or a library photo, loaded at a suitable resolution, scaled and turned to the size
// the TiVo asks for, and sent as JPEG; a render made before for the same source and
// request is sent from the render cache. At most one render per render slot runs at a time.
#pragma once

#include <optional>
#include <string>

#include "library/cache/RenderCache.h"
#include "media/imaging/imaging.h"
#include "photos/PhotoCatalogue.h"
#include "photos/PhotoPaths.h"
#include "photos/RenderSlots.h"
#include "tivo/ContainerQuery.h"
#include "tivo/Reply.h"

// How photos are drawn: shared by every delivery of a run.
struct PhotoDrawing {
  RenderSlots* slots = nullptr;                  // every render holds one; none: unbounded
  library::cache::RenderCache* cache = nullptr;  // where finished renders are kept; none: every request is drawn
  float jpegQuality = 0.5f;
  const os::fs::FileSystem* files = &os::fs::Process();  // where the pictures are read from
};

class PhotoDelivery {
 public:
  using Image = media::imaging::Image;

  // All three outlive the delivery and the replies it makes.
  PhotoDelivery(const PhotoCatalogue& catalogue, const PhotoPaths& paths, const PhotoDrawing& drawing)
      : catalogue_(catalogue), paths_(paths), drawing_(drawing) {}

  // Width, height, rotation and pixel shape of the query are used.
  Reply Send(const std::string& path, const FileQuery& query) const;
  // A library photo's reduced (120 x 120) or full-screen bitmap by its real path
  // R/album/imageID; nothing when the catalogue has no such photo or it cannot be decoded.
  std::optional<Image> LoadLibraryImage(const std::string& path, bool reduced) const;

 private:
  // The reply carrying `jpeg`, made from the file at `real`; one `drawn` just now is stored
  // under `renderKey` once sent.
  Reply JpegReply(std::string jpeg, const std::string& real, bool drawn, std::optional<std::string> renderKey) const;
  // What a render of the real path `real` for this request is made from: the source files
  // as they are now and every parameter; nothing when a source is missing.
  std::optional<std::string> RenderKey(const std::string& real, int w, int h, int orientation,
                                       double pixelAspect) const;
  // A camera file as it is into `image`, or, when `drawn`, decoded straight to the picture
  // the request asks for (scaled and turned): into `jpeg`, encoded, when the file is a JPEG
  // drawn without the imaging module, or else into `image`. False when neither is set.
  bool LoadCameraPicture(const std::string& path, const FileQuery& query, bool drawn, std::optional<Image>& image,
                         std::optional<std::string>& jpeg) const;

  const PhotoCatalogue& catalogue_;
  const PhotoPaths& paths_;
  const PhotoDrawing& drawing_;
};
