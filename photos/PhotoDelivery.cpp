#include "photos/PhotoDelivery.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "media/MediaTypes.h"
#include "os/clock/clock.h"
#include "os/fs/fs.h"
#include "os/log/log.h"
#include "os/memory/memory.h"
#include "photos/PhotoScaling.h"
#include "tivo/PathText.h"
#include "tivo/TextCodecs.h"

using os::Level;
using os::Log;

namespace {

constexpr int kThumbnailSide = 100;     // camera requests up to this use the .THM file
constexpr int kUnscaledThumbnail = 75;  // sent as it is, unless turned
constexpr int kReducedSide = 120;       // library requests up to this use the reduced bitmap

// The orientation code of a Rotation in degrees: 90 (clockwise), 180, 270 or -90
// (anticlockwise), and their equivalents modulo 360; any other angle is no turn.
int OrientationFor(int rotation) {
  switch ((rotation % 360 + 360) % 360) {
    case 90:
      return 3;
    case 180:
      return 1;
    case 270:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

Reply PhotoDelivery::Send(const std::string& path, const FileQuery& query) const {
  bool scaling = true;
  Log(Level::Debug, "send_file for file = %s, [%dx%d]", path.c_str(), query.width, query.height);
  const int orientation = OrientationFor(query.rotation);
  const int w = std::min(query.width, photo_scaling::kMaxSide);
  const int h = std::min(query.height, photo_scaling::kMaxSide);
  const bool sized = w > 0 && h > 0;
  const bool turned = sized && orientation != 0;
  // A picture for non-square pixels is always redrawn, never sent at its own size.
  const bool distorted = query.pixelAspect != 1.0;

  std::optional<std::string> real = paths_.TranslateSymbolicPath(path);
  // A render made before for the same source and request is sent as it was.
  std::optional<std::string> key =
      drawing_.cache && real ? RenderKey(*real, w, h, orientation, query.pixelAspect) : std::nullopt;
  if (key) {
    if (std::optional<std::string> cached = drawing_.cache->Find(*key)) {
      Log(Level::Debug, "photo request for %s answered from the render cache", real->c_str());
      return JpegReply(std::move(*cached), *real, /*drawn=*/false, std::nullopt);
    }
  }
  std::optional<RenderSlots::Slot> slot;
  if (drawing_.slots) slot.emplace(*drawing_.slots);
  std::optional<Image> image;
  std::optional<std::string> jpeg;  // a camera picture drawn and encoded in one go
  bool drawn = false;               // a camera picture is decoded straight to the size asked for
  if (real && PhotoPaths::IsCameraPath(*real)) {
    bool thumbnail = sized && w <= kThumbnailSide && h <= kThumbnailSide;
    if (w == kUnscaledThumbnail && h == kUnscaledThumbnail && !distorted) scaling = false;
    std::string source = thumbnail ? ReplaceEvery(*real, ".JPG", ".THM") : *real;
    drawn = sized && (scaling || turned);
    if (!LoadCameraPicture(source, query, drawn, image, jpeg) && source != *real) {
      // No thumbnail beside the picture: the picture itself, scaled to the request.
      drawn = sized;
      LoadCameraPicture(*real, query, drawn, image, jpeg);
    }
  } else if (real) {
    bool reduced = sized && w <= kReducedSide && h <= kReducedSide;
    image = LoadLibraryImage(*real, reduced);
    if (w == kReducedSide && h == kReducedSide && !distorted) scaling = false;
  }
  const char* realText = real ? real->c_str() : path.c_str();
  if (!image && !jpeg) {
    std::optional<os::fs::FileInfo> file = real ? drawing_.files->Stat(*real) : std::nullopt;
    if (file && file->isRegularFile) {
      Log(Level::Error, "photo request could not read %s: not a picture it can decode, damaged, or too large",
          realText);
      return Reply::Status(415, "Unsupported Media Type");
    }
    Log(Level::Error, "photo request could not find file = %s", realText);
    return Reply::Status(404, "Not Found");
  }

  if (!jpeg) {
    std::optional<Image> transformed = image;
    if (drawn) {
      // Already the picture to send.
    } else if (turned) {
      transformed = photo_scaling::ScaleAndRotate(*image, w, h, orientation, query.pixelAspect);
    } else if (sized && scaling) {
      transformed = photo_scaling::Resize(*image, w, h, query.pixelAspect);
    }
    if (!transformed) {
      Log(Level::Error, "photo request could not scale image.");
      return Reply::Status(500, "Internal Server Error");
    }
    jpeg = media::imaging::EncodeJPEG(*transformed, drawing_.jpegQuality);
  }
  slot.reset();  // the render is done; a slow client must not hold the slot
  if (!jpeg || jpeg->size() > static_cast<size_t>(INT_MAX)) {
    Log(Level::Error, "photo request could not convert to JPEG.");
    return Reply::Status(500, "Internal Server Error");
  }
  return JpegReply(std::move(*jpeg), realText, /*drawn=*/true, std::move(key));
}

Reply PhotoDelivery::JpegReply(std::string jpeg, const std::string& real, bool drawn,
                               std::optional<std::string> renderKey) const {
  std::string head = "HTTP/1.0 200 OK\r\nServer: Tervane/1.0\r\nDate: " + os::LocalDateTimeText(os::Now()) +
                     "\r\nContent-Length: " + std::to_string(jpeg.size()) +
                     "\r\nContent-Type: " + std::string(media::kPictureContentType) + "\r\nConnection: close\r\n\r\n";
  Log(Level::Debug, "photo request sending file %s", real.c_str());
  if (!drawn) return Reply::WithBytes(std::move(head), std::move(jpeg));
  // Kept once the TiVo has it, since storing waits for the disk. A render's pictures are
  // large and freed only then: once renders stop for a moment, the heap gives back what
  // the burst used, without the client waiting for it.
  return Reply::Made(std::move(head),
                     [&drawing = drawing_, jpeg = std::move(jpeg), key = std::move(renderKey)](ReplySink& out) {
                       const bool sent = out.Write(jpeg);
                       if (key) drawing.cache->Store(*key, jpeg);
                       if (drawing.slots && drawing.slots->Idle()) os::memory::ReturnFreeMemoryWhenQuiet();
                       return sent;
                     });
}

std::optional<std::string> PhotoDelivery::RenderKey(const std::string& real, int w, int h, int orientation,
                                                    double pixelAspect) const {
  std::vector<std::string> sources;
  if (PhotoPaths::IsCameraPath(real)) {
    sources.push_back(real);
    // A small request may be drawn from the thumbnail beside the picture.
    if (w > 0 && h > 0 && w <= kThumbnailSide && h <= kThumbnailSide)
      sources.push_back(ReplaceEvery(real, ".JPG", ".THM"));
  } else {
    const library::photos::Photo* photo = catalogue_.LibraryPhoto(real, paths_);
    if (!photo) return std::nullopt;
    sources.push_back(photo->phonePath());
  }
  char parameters[128];
  std::snprintf(parameters, sizeof parameters, "render 1|%dx%d|turn %d|aspect %.6f|quality %.3f", w, h, orientation,
                pixelAspect, static_cast<double>(drawing_.jpegQuality));
  std::string key = parameters;
  for (const std::string& source : sources) {
    std::optional<os::fs::FileInfo> info = drawing_.files->Stat(source);
    if (!info && source == sources.front()) return std::nullopt;
    // A thumbnail that is not there is part of the key too: one added later makes a new render.
    key.append("|").append(source);
    if (info) {
      // The change time too: a picture rewritten with its size and modification time put
      // back is still another picture.
      key.append("|").append(std::to_string(info->size)).append("|").append(std::to_string(info->modifiedNs));
      key.append("|").append(std::to_string(info->changedNs));
      key.append("|").append(std::to_string(info->inode));
    } else {
      key.append("|none");
    }
  }
  return key;
}

bool PhotoDelivery::LoadCameraPicture(const std::string& path, const FileQuery& query, bool drawn,
                                      std::optional<Image>& image, std::optional<std::string>& jpeg) const {
  std::optional<media::imaging::ImageFile> file = media::imaging::ImageFile::Open(path, *drawing_.files);
  if (!file) return false;
  if (!drawn) {
    image = file->Load();
    return image.has_value();
  }
  const media::imaging::Turn turn = photo_scaling::TurnFor(OrientationFor(query.rotation));
  photo_scaling::TargetSize target =
      photo_scaling::TargetSizeFor(static_cast<float>(file->width()), static_cast<float>(file->height()),
                                   std::min(query.width, photo_scaling::kMaxSide),
                                   std::min(query.height, photo_scaling::kMaxSide), turn, query.pixelAspect);
  std::string rendered;
  switch (file->RenderJPEG(target.width, target.height, turn, drawing_.jpegQuality, rendered)) {
    case media::imaging::RenderOutcome::Rendered:
      jpeg = std::move(rendered);
      return true;
    case media::imaging::RenderOutcome::Failed:
      return false;
    case media::imaging::RenderOutcome::Declined:
      break;
  }
  image = file->LoadDrawn(target.width, target.height, turn);
  return image.has_value();
}

std::optional<PhotoDelivery::Image> PhotoDelivery::LoadLibraryImage(const std::string& path, bool reduced) const {
  const library::photos::Photo* photo = catalogue_.LibraryPhoto(path, paths_);
  if (!photo) return std::nullopt;
  return reduced ? photo->ReducedImage() : photo->FullScreenImage();
}
