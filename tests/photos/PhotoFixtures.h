// Fixture pictures for the photo tests, made with libvips: small pictures with a
// coloured top-left block so a test can see where a corner landed, and the photo tree
// of a device root that most tests browse.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "photos/Photos.h"
#include "tests/support/DeviceRoot.h"

namespace photo_fixtures {

struct Rgb {
  int r, g, b;
};
inline constexpr Rgb kGrey{90, 90, 90};
inline constexpr Rgb kRed{230, 20, 20};
inline constexpr Rgb kGreen{20, 200, 20};
inline constexpr Rgb kBlue{20, 20, 230};

// Writes a `width` x `height` picture of `background` to a host path, with `corner`
// over the top-left quarter when given. The format follows the extension (.jpg,
// .jpeg, .thm: JPEG; .png; .gif; .webp; .tif, .tiff; .heic, .heif: HEVC; .avif: AV1;
// any case). `orientation` is stored as EXIF (JPEG).
void WritePicture(const std::string& hostPath, int width, int height, Rgb background,
                  std::optional<Rgb> corner = std::nullopt, int orientation = 1);

// Writes a HEIC as phones write theirs (tests/support/heic_grid.py): the picture
// WritePicture would make, as a grid of `tile` x `tile` HEVC tiles cropped to its size,
// with a `thumbnailWidth` x `thumbnailHeight` thumbnail all of `thumbnailColour` (none when
// its width is 0): a colour of its own shows which of the two was drawn.
void WriteGridHeic(const std::string& hostPath, int width, int height, int tile, Rgb background,
                   std::optional<Rgb> corner, int thumbnailWidth, int thumbnailHeight, Rgb thumbnailColour);

// A one-band grey JPEG, every pixel `level`.
void WriteGreyJpeg(const std::string& hostPath, int width, int height, int level);
// A PNG with an alpha channel: clear but for an opaque black top-left quarter, as a logo
// of black text on a transparent background.
void WriteClearPngWithBlackCorner(const std::string& hostPath, int width, int height);

// A decoded JPEG reply body.
struct Picture {
  int width = 0;
  int height = 0;
  std::shared_ptr<void> image;  // the decoded pixels (a vips::VImage)
  Rgb At(int x, int y) const;   // the colour at a pixel
  // The colour near a corner: "TL", "TR", "BL" or "BR".
  Rgb Corner(const std::string& which) const;
};
std::optional<Picture> DecodeJpeg(const std::string& bytes);
// The largest difference of any channel of any pixel between two pictures of one size.
int LargestDifference(const Picture& a, const Picture& b);

// Why a JPEG is not one every TiVo shows, or nothing: it must begin with a JFIF APP0
// segment, be baseline (SOF0, never progressive SOF2) with three components (never a
// one-component grey one), and carry no EXIF segment whose
// orientation a viewer could apply a second time.
std::string TivoReadableProblem(const std::string& jpeg);

// True when the colours differ by at most 60 in each channel (JPEG and resampling
// blur a little).
bool Near(Rgb a, Rgb b);

// The photo tree below a fresh device root, and a Photos provider over it with the
// container name "Photos on Test", loaded:
//   DCIM/100APPLE: IMG_0001.JPG (640x480, red corner), IMG_0001.THM (160x120 green),
//                  IMG_0002.PNG (640x480, blue corner), ANIM.GIF (30x20), WIDE.PNG
//                  (400x10), img.jpg (16x16), .hidden.JPG and NOTES.TXT (not pictures
//                  of the tree)
//   DCIM/101EMPTY: empty
//   DCIM/102APPLE: IMG_0003.JPG (no .THM), BROKEN.JPG (truncated), FAKE.JPG (text)
//   Photos: "Photos" (e.jpg), "Tom & Jerry" (d.gif), "Trip" (a.jpg 600x600 red corner,
//           b.PNG), "Trip 2009" (c.jpeg), ".hidden" (x.jpg)
// Library IDs: e.jpg 1, d.gif 2, a.jpg 3, b.PNG 4, c.jpeg 5.
class PhotoTree {
 public:
  PhotoTree();
  const testing_support::TempDeviceRoot& root() const { return root_; }
  std::string Host(const std::string& phonePath) const { return root_.HostPathOf(phonePath); }
  // A new provider over the tree, configured and loaded.
  std::shared_ptr<Photos> LoadedPhotos();

  RenderSlots renderSlots;

 private:
  testing_support::TempDeviceRoot root_;
};

}  // namespace photo_fixtures
